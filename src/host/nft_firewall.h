/*
 * Declares the nftables FirewallBackend. CheckState records whether our table exists and Load
 * reads the table into view_. RunStep and AfterClose then use both to decide whether a batch
 * creates or removes the table. Profiles are not offered.
 */
#pragma once
#include <string>
#include <vector>

#include "host/firewall_backend.h"
#include "host/nft_json.h"

namespace cw {

class NftFirewall : public FirewallBackend {
 public:
  FirewallTraits Traits() const override { return {.hasProfiles = false}; }
  uint32_t CheckState() override;
  uint32_t Load(FirewallState& state) override;
  uint32_t DeleteObsolete() override { return 0; }  // nftables never had the obsolete rule
  uint32_t RunStep(const FirewallStep& step, const FirewallState& state,
                   const std::string& profileText) override;
  uint32_t AfterClose() override;
  void AfterOpen() override;

 private:
  uint32_t List(std::vector<std::string> words, std::string& json);
  uint32_t Batch(const std::string& batch);

  // Set by CheckState and updated by RunStep and AfterClose.
  bool tableExists_ = false;
  NftTableView view_;
};

}  // namespace cw
