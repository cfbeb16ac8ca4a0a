#include "editor/AudioInputReport.h"

namespace kelvora {

void AudioInputReport::report(bool available, const QString& message, const QString& warning) {
    known_ = true;
    available_ = available;
    message_ = message;
    warning_ = available ? warning : QString();
    emit changed();
}

void AudioInputReport::reset() {
    known_ = false;
    available_ = false;
    message_.clear();
    warning_.clear();
    emit changed();
}

}  // namespace kelvora
