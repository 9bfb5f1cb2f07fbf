/*
 * Checks that the machine holds an installation, and shows the error or hint box for an
 * installation or default printer that is missing; the functions share no state and each stands
 * alone.
 */
#include "run/machine_checks.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "env/messages.h"
#include "env/settings.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace run {

bool InstallationPresent() {
  std::error_code ec;
  // With the error_code overloads, a filesystem error such as a denied permission gives false
  // instead of throwing, so an unreadable root counts as no installation.
  if (!std::filesystem::is_directory(platform::MachineRoot(), ec)) return false;
  if (!std::filesystem::is_regular_file(platform::RegistryFilePath(), ec)) return false;
  // A key with no values counts as no installation.
  return platform::RegistryValueCount(platform::RegHive::LocalMachine, env::kInstalledRootKey) > 0;
}

void ShowNoInstallation() {
  // The root's path is converted from UTF-8 to CP1252 before it joins the box text.
  platform::MessageBox("Nessuna installazione trovata in " + platform::Utf8ToCp1252(platform::MachineRoot().string()) +
                           ": eseguire datmove-tool install (oppure impostare DATMOVE_ROOT sulla radice "
                           "dell'installazione).",
                       env::kProgramTitle, platform::kMbIconError, kMsgNoInstallation);
}

void ShowNoDefaultPrinter() {
  platform::MessageBox(std::string("Non esiste nessuna Stampante Predefinita nel Sistema") +
                           "\r\n(manca il valore \"" + platform::kDefaultPrinterValue +
                           "\" della chiave [HKEY_CURRENT_USER\\" + platform::kDefaultPrinterKey + "] nel file " +
                           platform::Utf8ToCp1252(platform::RegistryFilePath().string()) + ")",
                       env::kProgramTitle, platform::kMbIconError);
}

void ShowUsageHint() {
  platform::MessageBox("Uso: datmove W1 W2 W3 W4 W5 W6 W7 W8 W9 (datmove --help per la guida).", env::kProgramTitle,
                       platform::kMbIconInfo, kMsgUsageHint);
}

}  // namespace run
