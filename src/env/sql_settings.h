// The suite's SQL-access settings object. This program issues no query: creating the
// object for a procedure reads the suite's "ServerConfig.ini", prepares a connection
// string on a connection object that is never opened, and reports missing settings.
// Only the single-database flag is read by other code.
//
// The password never leaves the object in clear: messages never carry it, and the
// connection string offered for diagnosis masks it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace env {

// Engines of TipoSql.
enum class SqlEngine : int { kSqlServer = 0, kMySql = 1, kPostgreSql = 2 };

// What the settings object needs of a program entry of user management.
struct SqlProgramEntry {
  std::string name;           // used in messages
  std::string archive_drive;  // "D:"
  std::string complete_path;  // "\IVASUITE\..." (no drive)
};
// Finds the program entry of (procedure, year mode); the default asks user management.
using SqlEntryLookup = std::function<SqlProgramEntry(int16_t procedure, int16_t year_mode)>;

// The connection object of the platform's data-access library, reduced to what is used:
// it holds a connection string and a cursor location and is never opened.
struct AdoConnection {
  static constexpr int kStateOpen = 1;
  std::string connection_string;
  bool client_side_cursor = false;
  int state = 0;
};

class ClsAccessoAdo {
 public:
  ClsAccessoAdo();
  explicit ClsAccessoAdo(SqlEntryLookup lookup);

  // Stores the procedure and year mode, takes the name of the procedure's program entry
  // and prepares the settings (catalogue chosen by procedure). Messages 95199 (no
  // "ServerConfig.ini": entry name, path) and 95202 (no MachineName: entry name, path,
  // instance) are shown on the way; none stops the caller. Once a connection string
  // exists a later call only sets it again on the connection.
  void SetApplication(int16_t procedure, int16_t year_mode);
  // Prepares with `catalog` as the SQL Server catalogue ("" chooses by procedure).
  // Without SetApplication first: message 95201 and nothing else.
  void PrepareSettings(const std::string& catalog = "");

  bool DbUnico() const { return db_unico_; }
  bool ConnectionAlreadyOpen() const { return (connection_.state & AdoConnection::kStateOpen) != 0; }

  const std::string& CodiceStudio() const { return codice_studio_; }
  SqlEngine TipoSql() const { return tipo_sql_; }
  const std::string& Server() const { return server_; }
  const std::string& SqlUser() const { return sql_user_; }
  bool HasPassword() const { return !sql_pwd_.empty(); }
  const std::string& ProgramName() const { return program_name_; }
  // Path of the "ServerConfig.ini" read by the last preparation ("" before one).
  const std::string& SettingsPath() const { return settings_path_; }

  // The connection object (its string holds the password, as the driver needs it).
  const AdoConnection& Connection() const { return connection_; }
  // The connection string with the password replaced by "****": the only form to show
  // or log.
  std::string MaskedConnectionString() const;

 private:
  std::string BuildConnectionString(const std::string& password) const;

  SqlEntryLookup lookup_;
  AdoConnection connection_;
  int16_t procedure_ = 0;
  int16_t year_mode_ = 0;
  bool application_set_ = false;
  std::string program_name_;
  std::string settings_path_;

  bool db_unico_ = false;
  std::string codice_studio_;
  SqlEngine tipo_sql_ = SqlEngine::kSqlServer;
  std::string server_;
  bool integrated_auth_ = false;
  std::string sql_user_;
  std::string sql_pwd_;
  std::string catalog_;
  std::string connection_string_;
};

// The folder of "ServerConfig.ini" for a program's archive path (ArchiveDrive +
// CompletePath): the path cut just after the first "\" found from its 4th character on
// ("" when there is none, the file then being looked for in the current folder).
std::string ServerConfigFolder(const std::string& archive_path);

}  // namespace env
