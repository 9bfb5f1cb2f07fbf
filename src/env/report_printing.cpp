#include "env/report_printing.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "env/messages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pdf.h"
#include "platform/process.h"

namespace env {
namespace {

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The lines of a text file: CR LF or LF ends a line; a last line without an end
// counts; a final 26 (end-of-file mark) is dropped.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t end_of_text = text.size();
  if (end_of_text > 0 && text[end_of_text - 1] == '\x1a') --end_of_text;
  while (start < end_of_text) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos || end > end_of_text) end = end_of_text;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The folder of a Windows-form file path, created with every missing level.
bool EnsureFolderOf(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(platform::HostPath(path).parent_path(), error);
  return !error;
}

}  // namespace

ReportError ReportComponent::IMPOSTAZIONI(const std::string& Year, const std::string& pathLayoutEmbedded) {
  year_ = Year;
  layout_path_ = pathLayoutEmbedded;
  return {};
}

ReportError ReportComponent::PrintFile(bool /*bPreview*/, const std::string& year, bool /*bLandscapeAsk*/,
                                       const std::string& /*sTitle*/, bool& /*show*/, std::string& pdfName,
                                       std::string& filePath) {
  if (year_.empty() || year != year_)
    return {kReportErrorNotSetUp, "Componente di stampa non impostato per l'anno " + year};
  std::optional<std::string> text = platform::ReadWholeFile(filePath);
  if (!text) return {kReportErrorFileNotFound, "File " + filePath + " non trovato"};
  std::string error;
  if (!EnsureFolderOf(pdfName) || !platform::WriteTextPdf(SplitLines(*text), pdfName, &error)) {
    if (error.empty()) error = "cartella non disponibile";
    return {kReportErrorPathAccess, "Impossibile scrivere " + pdfName + ": " + error};
  }
  return {};
}

std::unique_ptr<ReportComponent> CreateReportComponent() { return std::make_unique<ReportComponent>(); }

std::string ReportPdfName(const std::tm& now, uint32_t tick) {
  return platform::TempFolder() + "\\MWTMP LOG " + TwoDigits(now.tm_mday) + "-" + TwoDigits(now.tm_mon + 1) + "-" +
         std::to_string(now.tm_year + 1900) + "-" + TwoDigits(now.tm_hour) + "-" + TwoDigits(now.tm_min) + "-" +
         TwoDigits(now.tm_sec) + " " + std::to_string(tick) + ".PDF";
}

std::string PrintTextFile(const std::string& filePath, bool& show, const std::string& layoutDrive) {
  if (filePath.empty() || platform::FileSize(filePath) <= 0) return "";
  std::string pdf_name = ReportPdfName(LocalNow(), platform::TickCount());

  std::string drive = layoutDrive.empty() ? platform::CurrentDirectory() : layoutDrive;
  std::string layout_path = drive.substr(0, 1) + ":" + kReportFolder + "\\Layout";

  ReportError error;
  std::unique_ptr<ReportComponent> component = CreateReportComponent();
  if (!component) {
    error = {kReportErrorNotSetUp, "Componente di stampa non disponibile"};
  } else {
    error = component->IMPOSTAZIONI(kReportYear, layout_path);
    if (!error) {
      std::string file_path = filePath;
      error = component->PrintFile(false, kReportYear, false, "", show, pdf_name, file_path);
    }
  }
  if (error) {
    ShowMessage(kMsgPrintFailed, {std::to_string(error.number) + " " + error.description});
    return "";
  }
  OpenDocument(pdf_name);
  return pdf_name;
}

bool OpenDocument(const std::string& path) {
  if (!platform::PathExists(path)) return false;
  return platform::OpenDocument(path);
}

}  // namespace env
