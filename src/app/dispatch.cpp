/*
 * Chooses the run's command from the precedence chain and runs its handler, putting the
 * administrator check in front only when the chosen row asks for it. The check maps the platform's
 * situation through a table of refusals to a status and an explanation for the user.
 * DispatchCommand takes the runner and the check as parameters, so both can be replaced without
 * touching the selection.
 */
#include "app/dispatch.h"

#include "common/win_status.h"
#include "os/elevation.h"

namespace cw {

namespace {

// One situation that refuses the run, the status returned for it and the text written to the
// caller's message.
struct AdminRefusal {
  os::AdminSituation situation;
  uint32_t status;
  const char* explanation;
};

// A situation missing from this table passes the check with status::kSuccess.
const AdminRefusal kAdminRefusals[] = {
    {os::AdminSituation::OldPlatform, status::kAccessDenied,
     "You must be logged on as an administrator in order to run this program."},
    {os::AdminSituation::NotMember, status::kPrivilegeNotHeld,
     "Your current account is not an administrator account. You need full\r\n"
     "admin privileges to run this program. Either log off and log back on as an\r\n"
     "administrator, or try using one of the RUN AS mechanisms provided by the\r\n"
     "operating system."},
    {os::AdminSituation::NotRoot, status::kPrivilegeNotHeld, "Run cwcheck as root, for example with sudo."},
    {os::AdminSituation::RestrictedToken, status::kElevationRequired,
     "Your current account is a restricted administrator account. You need full\r\n"
     "admin privileges to run this program. You may elevate your privileges using\r\n"
     "one of the RUN AS mechanisms provided by the operating system.\r\n"
     "\r\n"
     "If you are launching this program from the Control Panel or a desktop link,\r\n"
     "try RightClick or Shift+RightClick for the \"Run as Administrator\" option."},
    {os::AdminSituation::InsufficientRights, status::kAccessDenied,
     "Your current account does not have sufficient privileges to run this program."},
};

}  // namespace

const CommandRow& SelectCommand(const CheckSettings& settings) {
  const std::vector<const CommandRow*>& chain = PrecedenceChain();
  for (const CommandRow* row : chain) {
    if (row->applies(settings)) return *row;
  }
  // No row's condition held, so the last row decides; the chain must not be empty here.
  return *chain.back();
}

uint32_t CheckAdministratorRights(std::string& explanation) {
  os::AdminSituation situation = os::CheckAdministrator();
  // The first entry whose situation matches decides, so each situation should appear once.
  for (const AdminRefusal& refusal : kAdminRefusals) {
    if (refusal.situation == situation) {
      explanation = refusal.explanation;
      return refusal.status;
    }
  }
  return status::kSuccess;
}

uint32_t RunRow(const CommandRow& row, const CheckSettings& settings) { return row.run(settings); }

uint32_t DispatchCommand(const CheckSettings& settings, std::string& message, RowRunner runner,
                         AdministratorCheck adminCheck) {
  const CommandRow& row = SelectCommand(settings);
  if (row.needsAdministrator) {
    // The message is written only on a refusal, and a refusal returns before the handler runs.
    uint32_t refused = adminCheck(message);
    if (refused != status::kSuccess) return refused;
  }
  return runner(row, settings);
}

}  // namespace cw
