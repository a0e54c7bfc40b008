/*
 * Builds the default list of message types that -cmd= accepts once, on first use, and hands it out
 * by reference. It also matches a typed command name against any such list, taking the first entry
 * in list order whose display or compact name matches.
 */
#include "app/allowed_commands.h"

#include "common/text_compare.h"
#include "cw2/catalogue.h"

namespace cw {

const std::vector<uint32_t>& DefaultAllowedCommands() {
  using T = CW2MessageType;
  static const std::vector<uint32_t> list = [] {
    std::vector<uint32_t> types;
    for (T t : {T::Noop, T::Filetime, T::Systemtime, T::Version, T::Localtime, T::DiscoverMaster,
                T::DiscoverSlave, T::DiscoverIndie, T::DiscoverAny, T::DiscoverPulse, T::QueryTimezone,
                T::MasterChanged, T::SlaveChanged, T::MasterBroadcast, T::IndieChanged, T::SetSlew,
                T::GetSlew, T::Message, T::AuditTrigger, T::AuditData}) {
      types.push_back(static_cast<uint32_t>(t));
    }
    return types;
  }();
  return list;
}

bool LookUpCommandName(const std::vector<uint32_t>& allowed, std::string_view name, uint32_t& type) {
  for (uint32_t t : allowed) {
    // Values above 0xFF cannot be wire message types. They are skipped so that truncating them to
    // a byte can never match an unrelated name.
    if (t > 0xFF) continue;  // not a message type
    auto wire = static_cast<uint8_t>(t);
    if (EqualsNoCase(name, MessageTypeName(wire, false)) || EqualsNoCase(name, MessageTypeName(wire, true))) {
      type = t;
      return true;
    }
  }
  return false;
}

}  // namespace cw
