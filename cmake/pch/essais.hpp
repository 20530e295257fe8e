// Precompiled header of the test programs: GoogleTest, the JSON value (with
// its code compiled once in commun) and the standard headers the tests use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <foliens/commun/json_instances.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>
