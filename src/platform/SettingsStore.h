#pragma once

#include <optional>
#include <string>

namespace kelvora {

/// The per-user settings store: application / section / key, after GetSetting / SaveSetting.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    /// The stored text, or nothing when the key is absent or the store cannot be read.
    virtual std::optional<std::string> GetSetting(const std::string& application,
                                                  const std::string& section,
                                                  const std::string& key) = 0;
    /// Stores `value`; false when the store cannot be written.
    virtual bool SaveSetting(const std::string& application, const std::string& section,
                             const std::string& key, const std::string& value) = 0;
};

}  // namespace kelvora
