/*
 * Keeps settings in a map keyed by the whole (application, section, key) triple, so equal keys in
 * two sections are separate values. GetSetting and SaveSetting count their calls, while put and
 * erase change the same map uncounted.
 */
#include "platform/fake/FakeSettingsStore.h"

namespace kelvora {

std::optional<std::string> FakeSettingsStore::GetSetting(const std::string& application,
                                                         const std::string& section,
                                                         const std::string& key) {
    ++readCount_;
    const auto found = values_.find(Key{application, section, key});
    if (found == values_.end()) {
        // A missing entry gives nullopt, whereas a stored empty string is returned as a value.
        return std::nullopt;
    }
    return found->second;
}

bool FakeSettingsStore::SaveSetting(const std::string& application, const std::string& section,
                                    const std::string& key, const std::string& value) {
    // Counted before the writable check, so refused saves show up too.
    ++writeCount_;
    if (!writable_) {
        return false;
    }
    values_[Key{application, section, key}] = value;
    return true;
}

void FakeSettingsStore::put(const std::string& application, const std::string& section,
                            const std::string& key, const std::string& value) {
    values_[Key{application, section, key}] = value;
}

void FakeSettingsStore::erase(const std::string& application, const std::string& section,
                              const std::string& key) {
    values_.erase(Key{application, section, key});
}

}  // namespace kelvora
