/*
 * Configures how the record manager waits on a unit lock held elsewhere, and turns lock waits and
 * archive failures into user messages. UnitLockWaitLimit reads the limit from the registry and
 * falls back to the library default. InstallUnitLockWaits installs that limit, the notice delay
 * and NoticeWait as the callback. LockDescription and HolderDescription build the text used both
 * by that notice and by ShowArchiveFault. ShowArchiveFault uses recman::LastFailureReason only
 * when it was recorded for the same status.
 */
#include "run/record_manager_faults.h"

#include <optional>
#include <utility>

#include "env/fatal_messages.h"
#include "env/messages.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "recman/failure_reason.h"
#include "recman/store_choice.h"

namespace run {
namespace {

// duration_cast truncates: 1500 ms gives "1".
std::string Seconds(std::chrono::milliseconds time) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count());
}

void NoticeWait(const recman::UnitLockWait& wait) {
  env::ShowMessage(kMsgWaitingForWorkstation,
                   {Seconds(wait.waited), LockDescription(wait), HolderDescription(wait.holder), Seconds(wait.limit)});
}

}  // namespace

std::chrono::seconds UnitLockWaitLimit() {
  const std::optional<platform::RegValue> value =
      platform::RegistryRead(platform::RegHive::LocalMachine, recman::kRecordStoreKey, kUnitLockWaitValue);
  const auto fallback = std::chrono::duration_cast<std::chrono::seconds>(recman::kDefaultUnitLockLimit);
  if (!value) return fallback;
  int64_t seconds = 0;
  if (value->type == platform::RegType::Dword && value->bytes.size() == 4) {
    // A DWORD is four little-endian bytes: {0x3C, 0, 0, 0} gives 60 seconds.
    for (int i = 3; i >= 0; --i) seconds = (seconds << 8) | static_cast<unsigned char>(value->bytes[i]);
  } else if (value->type == platform::RegType::String || value->type == platform::RegType::ExpandString) {
    std::string text = value->bytes;
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    // Trailing NULs and blanks are trimmed first, so "  120 \0" gives 120. At most 9 digits keeps
    // stoll within range; signs or other characters fall back.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
    seconds = std::stoll(text);
  }
  // Zero, and any other registry type (seconds stays 0), fall back to the default limit.
  return seconds > 0 ? std::chrono::seconds(seconds) : fallback;
}

void InstallUnitLockWaits(int16_t user_number) {
  recman::UnitLockWaitRules rules;
  rules.notice_after = kUnitLockNoticeAfter;
  rules.limit = UnitLockWaitLimit();
  rules.notice = &NoticeWait;
  recman::SetUnitLockWaitRules(std::move(rules));
  // User number 0 yields an empty holder user.
  recman::SetUnitLockHolderUser(user_number != 0 ? std::to_string(user_number) : std::string());
}

std::string LockDescription(const recman::UnitLockWait& wait) {
  if (!wait.lock_file.empty()) return "sul file " + wait.lock_file;
  return "sulla cartella " + wait.folder + " del server " + wait.server;
}

std::string HolderDescription(const recman::UnitLockHolder& holder) {
  // A holder that did not identify itself gets a fixed text instead of details.
  if (!holder.known()) return "da un altro posto di lavoro, che non si \xE8 identificato";
  std::string text;
  std::string details;
  auto add = [&](const std::string& detail) { details += (details.empty() ? "" : ", ") + detail; };
  // A process id selects the workstation form; without one, only the server session is described.
  // For example, pid 4321 with user "u" gives "dal processo 4321 (utente u)".
  if (holder.pid != 0) {
    text = "dal processo " + std::to_string(holder.pid);
    if (!holder.user.empty()) add("utente " + holder.user);
    if (!holder.host.empty()) add("computer " + holder.host);
    if (!holder.machine_root.empty()) add("radice " + platform::Utf8ToCp1252(holder.machine_root));
    if (holder.server_pid != 0) add("sessione del server " + std::to_string(holder.server_pid));
  } else {
    text = "dalla sessione " + std::to_string(holder.server_pid) + " del server";
    if (!holder.client.empty()) add("collegata da " + holder.client);
  }
  return details.empty() ? text : text + " (" + details + ")";
}

void ShowArchiveFault(const std::string& file, const std::string& table, int16_t status) {
  const recman::FailureReason& reason = recman::LastFailureReason();
  // The lock-wait and server-text forms are used only when the last reason carries this same
  // status; otherwise the generic message is shown.
  if (reason.status == status && reason.lock_wait) {
    const recman::UnitLockWait& wait = *reason.lock_wait;
    env::ShowMessage(kMsgWorkstationWaitEnded,
                     {Seconds(wait.waited), LockDescription(wait), HolderDescription(wait.holder)});
    return;
  }
  if (reason.status == status && !reason.server_text.empty()) {
    // The server speaks UTF-8 (its client encoding); messages are Windows-1252.
    env::ShowMessage(kMsgArchiveServerFault,
                     {file, table, std::to_string(status), platform::Utf8ToCp1252(reason.server_text)});
    return;
  }
  env::ShowMessage(kMsgArchiveUnusable, {file, table, std::to_string(status)});
}

}  // namespace run
