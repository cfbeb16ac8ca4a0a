#include "editor/AudioInputReport.h"

namespace kelvora {

void AudioInputReport::report(bool available, const QString& message) {
    known_ = true;
    available_ = available;
    message_ = message;
    emit changed();
}

void AudioInputReport::reset() {
    known_ = false;
    available_ = false;
    message_.clear();
    emit changed();
}

}  // namespace kelvora
