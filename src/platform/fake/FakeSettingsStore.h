#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "platform/SettingsStore.h"

namespace kelvora {

/// A per-user settings store held in memory, for tests. One object stands for the account's
/// store across several starts of the program: a test keeps it and hands it to each start.
/// Made unwritable, it refuses every SaveSetting (returning false) and keeps what it holds, as
/// a store on a read-only disk would.
class FakeSettingsStore : public SettingsStore {
public:
    std::optional<std::string> GetSetting(const std::string& application,
                                          const std::string& section,
                                          const std::string& key) override;
    bool SaveSetting(const std::string& application, const std::string& section,
                     const std::string& key, const std::string& value) override;

    /// Puts a value in place (also while unwritable), as if an earlier run had stored it.
    void put(const std::string& application, const std::string& section, const std::string& key,
             const std::string& value);
    /// Removes a value.
    void erase(const std::string& application, const std::string& section, const std::string& key);
    void setWritable(bool writable) { writable_ = writable; }

    /// How many times GetSetting and SaveSetting were called.
    int readCount() const { return readCount_; }
    int writeCount() const { return writeCount_; }

private:
    using Key = std::tuple<std::string, std::string, std::string>;

    std::map<Key, std::string> values_;
    bool writable_ = true;
    int readCount_ = 0;
    int writeCount_ = 0;
};

}  // namespace kelvora
