#pragma once
// The precedence chain of the command table: the first row whose condition holds chooses the one
// handler of the run; the rows that need an administrator run only after the administrator check.
#include <cstdint>
#include <string>

#include "app/check_settings.h"
#include "app/command_table.h"

namespace cw {

// The row that decides for this record; the last row of the chain applies to everything.
const CommandRow& SelectCommand(const CheckSettings& settings);

// The administrator check: 0, or 5, 740 or 1314 with the explanation for the user.
uint32_t CheckAdministratorRights(std::string& explanation);

using AdministratorCheck = uint32_t (*)(std::string& explanation);
// Runs the chosen row; tests put a recorder here.
using RowRunner = uint32_t (*)(const CommandRow& row, const CheckSettings& settings);
uint32_t RunRow(const CommandRow& row, const CheckSettings& settings);

// Runs the chosen handler and returns its status. Only the administrator check writes `message`.
uint32_t DispatchCommand(const CheckSettings& settings, std::string& message, RowRunner runner = RunRow,
                         AdministratorCheck adminCheck = CheckAdministratorRights);

}  // namespace cw
