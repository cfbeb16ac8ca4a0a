#pragma once

#include <QString>

#include "platform/SettingsStore.h"

namespace kelvora {

/// The per-user settings store on QSettings. The application name is the organisation and the
/// application of the store, the section a group, the key a key: on Linux the value of
/// ("KELVORA", "installation-specific", "runonce") lives in
/// $XDG_CONFIG_HOME/KELVORA/KELVORA.conf (~/.config when unset) under [installation-specific];
/// on Windows in the registry under HKEY_CURRENT_USER\Software\KELVORA\KELVORA.
class QtSettingsStore : public SettingsStore {
public:
    /// The account's own store.
    QtSettingsStore() = default;
    /// A store kept in one INI file, whatever the application (for tests).
    explicit QtSettingsStore(QString iniFile) : iniFile_(std::move(iniFile)) {}

    std::optional<std::string> GetSetting(const std::string& application,
                                          const std::string& section,
                                          const std::string& key) override;
    /// Writes the value through to the store at once; false when it could not be written
    /// (a read-only or missing folder, a full disk).
    bool SaveSetting(const std::string& application, const std::string& section,
                     const std::string& key, const std::string& value) override;

private:
    QString iniFile_;
};

}  // namespace kelvora
