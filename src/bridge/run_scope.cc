#include "bridge/run_scope.h"

#include <utility>

namespace {

thread_local std::string CLIENT;
thread_local RunWeight WEIGHT = RunWeight::kLight;

}  // namespace

RunClientScope::RunClientScope(std::string key)
    : previous_(std::exchange(CLIENT, std::move(key))) {}

RunClientScope::~RunClientScope() { CLIENT = std::move(previous_); }

HeavyRunScope::HeavyRunScope() : previous_(std::exchange(WEIGHT, RunWeight::kHeavy)) {}

HeavyRunScope::~HeavyRunScope() { WEIGHT = previous_; }

const std::string& current_run_client() { return CLIENT; }

RunWeight current_run_weight() { return WEIGHT; }
