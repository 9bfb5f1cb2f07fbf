/*
 * Builds the SQL connection settings of a procedure from the suite's ServerConfig.ini without
 * opening any connection. SetApplication records the procedure, the year mode and the program name
 * from the lookup, then calls PrepareSettings. PrepareSettings finds the settings file in the
 * folder above the program's archive path, reads the chosen instance section through ReadIniText
 * and composes the connection string. The string is cached in connection_string_ and copied to the
 * connection object; once it exists, later preparations only apply it again.
 * MaskedConnectionString rebuilds the same string with the password replaced.
 */
#include "env/sql_settings.h"

#include <optional>

#include "env/messages.h"
#include "env/settings.h"
#include "env/user_management.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace env {
namespace {

constexpr int32_t kSettingsFileMissing = 95199;
constexpr int32_t kApplicationNotSet = 95201;
constexpr int32_t kMachineNameMissing = 95202;

constexpr const char* kSettingsFileName = "ServerConfig.ini";
// The instance section read when [Instance] has no Name.
constexpr const char* kDefaultInstance = "VERUZARADO";
// The SQL user kept when the instance section has no SqlUser.
constexpr const char* kDefaultUser = "sa";
constexpr const char* kPasswordMask = "****";

// Only "Y" and "y" count as yes; "Yes" or "1" read as no.
bool IsYes(const std::string& value) { return value == "Y" || value == "y"; }

SqlEngine EngineOf(const std::string& value) {
  // The value is compared upper-cased, so "mysql" and "MySql" both select MySQL.
  std::string upper = platform::AsciiUpper(value);
  if (upper == "MYSQL") return SqlEngine::kMySql;
  if (upper == "POSTGRESQL") return SqlEngine::kPostgreSql;
  return SqlEngine::kSqlServer;  // "SQLSERVER", empty or unknown
}

// The suite writes scrambled values between "#" characters; this program opens no
// connection, so such a value is kept as read.
std::string StoredSecret(const std::string& value) { return value; }

// The SQL Server catalogue used when PrepareSettings is given none; any other procedure gets no
// Initial Catalog entry.
std::string CatalogFor(int16_t procedure) {
  switch (procedure) {
    case 26:
      return "QZANAGRAARC";
    case 37:
      return "QZBD2004TAB";
    case 30:
      return "QZIMMOBILIARC";
    default:
      return "";
  }
}

// This is the default lookup: it asks user management with no key prefix and keeps only the fields
// the settings need.
SqlProgramEntry EntryFromUserManagement(int16_t procedure, int16_t year_mode) {
  SqlProgramEntry result;
  ProgramEntry entry = GetProgramEntry(procedure, year_mode, "");
  result.name = entry.name;
  result.archive_drive = entry.ArchiveDrive;
  result.complete_path = entry.CompletePath;
  return result;
}

}  // namespace

std::string ServerConfigFolder(const std::string& archive_path) {
  if (archive_path.size() < 4) return "";
  // The search starts at index 3 to skip the drive: "D:\IVASUITE\PRG18" finds "\" at index 11 and
  // gives "D:\IVASUITE\". Shorter paths, or paths with no further "\", give "", which leaves the
  // bare file name.
  size_t slash = archive_path.find('\\', 3);
  if (slash == std::string::npos) return "";
  return archive_path.substr(0, slash + 1);
}

ClsAccessoAdo::ClsAccessoAdo() : ClsAccessoAdo(&EntryFromUserManagement) {}

ClsAccessoAdo::ClsAccessoAdo(SqlEntryLookup lookup) : lookup_(std::move(lookup)) {}

void ClsAccessoAdo::SetApplication(int16_t procedure, int16_t year_mode) {
  procedure_ = procedure;
  year_mode_ = year_mode;
  application_set_ = true;
  // The lookup runs here for the name and again in PrepareSettings for the paths; without a lookup
  // the name is empty.
  program_name_ = lookup_ ? lookup_(procedure, year_mode).name : "";
  PrepareSettings("");
}

void ClsAccessoAdo::PrepareSettings(const std::string& catalog) {
  // Once a string exists nothing is read again, so a catalogue passed after the first preparation
  // has no effect.
  if (!connection_string_.empty()) {
    // With the single-database flag set and the connection open, the connection is left untouched.
    if (!(db_unico_ && ConnectionAlreadyOpen())) {
      connection_.connection_string = connection_string_;
      connection_.client_side_cursor = true;
    }
    return;
  }
  // Without a procedure there is nothing to look up, so only the message is shown and no field
  // changes.
  if (!application_set_) {
    ShowMessage(kApplicationNotSet);
    return;
  }

  SqlProgramEntry entry = lookup_ ? lookup_(procedure_, year_mode_) : SqlProgramEntry{};
  // E.g. drive "D:" and path "\IVASUITE\PRG18" give "D:\IVASUITE\ServerConfig.ini".
  settings_path_ = ServerConfigFolder(entry.archive_drive + entry.complete_path) + kSettingsFileName;
  std::optional<std::string> content;
  // A folder of that name and a failed read both leave content empty and lead to the missing-file
  // message.
  if (platform::PathExists(settings_path_) && !platform::IsFolder(settings_path_))
    content = platform::ReadWholeFile(settings_path_);

  // Settings are reset to their defaults so that a missing file or missing keys leave the defaults
  // in place.
  db_unico_ = false;
  codice_studio_.clear();
  tipo_sql_ = SqlEngine::kSqlServer;
  server_.clear();
  integrated_auth_ = false;
  sql_user_.clear();
  sql_pwd_.clear();

  if (!content) {
    ShowMessage(kSettingsFileMissing, {program_name_, settings_path_});
  } else {
    const std::string& text = *content;
    std::string instance = kDefaultInstance;
    // [Instance] Name picks the section for every other key; ReadIniText leaves the value
    // unchanged on a miss, so the default instance stays.
    ReadIniText(text, "Instance", "Name", instance);

    std::string value;
    if (ReadIniText(text, instance, "DbUnico", value)) db_unico_ = IsYes(value);
    // The value is cleared between reads because a miss leaves it as it was; only a hit changes
    // the setting.
    value.clear();
    if (ReadIniText(text, instance, "CodiceStudio", value)) codice_studio_ = StoredSecret(value);
    value.clear();
    if (ReadIniText(text, instance, "TipoSql", value)) tipo_sql_ = EngineOf(value);

    std::string machine;
    ReadIniText(text, instance, "MachineName", machine);
    // A missing machine name is reported, but the run goes on with an empty machine.
    if (machine.empty()) ShowMessage(kMachineNameMissing, {program_name_, settings_path_, instance});
    // Instance "0" uses the machine name alone; otherwise "HOST" and "INST" give "HOST\INST".
    server_ = instance == "0" ? machine : machine + "\\" + instance;

    value.clear();
    if (ReadIniText(text, instance, "IntegratedAuth", value)) integrated_auth_ = IsYes(value);
    // The user starts at the default and changes only when SqlUser is present.
    sql_user_ = kDefaultUser;
    ReadIniText(text, instance, "SqlUser", sql_user_);
    value.clear();
    if (ReadIniText(text, instance, "SqlPwd", value)) sql_pwd_ = StoredSecret(value);
  }

  catalog_ = catalog;
  // The string is built even when the file is missing, from the reset defaults, so any later call
  // takes the early return.
  connection_string_ = BuildConnectionString(sql_pwd_);
  connection_.connection_string = connection_string_;
  connection_.client_side_cursor = true;
}

std::string ClsAccessoAdo::BuildConnectionString(const std::string& password) const {
  std::string s;
  switch (tipo_sql_) {
    case SqlEngine::kSqlServer: {
      s = "Provider=SQLOLEDB.1;Persist Security Info=False;";
      if (integrated_auth_) {
        // Integrated security leaves out both the user and the password.
        s += "Integrated Security=SSPI;";
      } else {
        if (!sql_user_.empty()) s += "User ID=" + sql_user_ + ";";
        if (!password.empty()) s += "Password=" + password + ";";
      }
      // An explicit catalogue wins over the per-procedure one.
      std::string catalog = catalog_.empty() ? CatalogFor(procedure_) : catalog_;
      if (!catalog.empty()) s += "Initial Catalog=" + catalog + ";";
      s += "Data Source=" + server_;
      break;
    }
    case SqlEngine::kMySql:
    case SqlEngine::kPostgreSql: {
      const bool mysql = tipo_sql_ == SqlEngine::kMySql;
      s = mysql ? "DRIVER={MySQL ODBC 5.3 Unicode Driver};" : "DRIVER={PostgreSQL Unicode};";
      s += "SERVER=" + server_;
      // A port already given in the server value, matched case-insensitively as ";PORT=", is kept;
      // otherwise the engine's usual port 3306 or 5432 is added.
      if (platform::AsciiUpper(server_).find(";PORT=") == std::string::npos) s += mysql ? ";PORT=3306" : ";PORT=5432";
      s += ";";
      // The database name is the fixed prefix followed by the studio code as read.
      s += "DATABASE=ZAVORIZE-" + codice_studio_ + ";";
      if (!sql_user_.empty()) s += (mysql ? "USER=" : "UID=") + sql_user_ + ";";
      // No ";" follows the password, and there is no password entry when it is empty.
      if (!password.empty()) s += (mysql ? "PASSWORD=" : "PWD=") + password;
      break;
    }
  }
  return s;
}

std::string ClsAccessoAdo::MaskedConnectionString() const {
  if (connection_string_.empty()) return "";
  // The mask is used only when a password exists, so an empty password gives no password entry in
  // either form; before any preparation the result is "".
  return BuildConnectionString(sql_pwd_.empty() ? "" : kPasswordMask);
}

}  // namespace env
