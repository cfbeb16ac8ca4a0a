#pragma once

#include <QObject>
#include <QString>

namespace kelvora {

/// The speech engine's word on its audio input, kept for the editor window: whether audio
/// arrives from the microphone and, when it does not, why ("cannot open the default
/// microphone: Connection refused"), or what may still spoil recognition when it does (a
/// headset recording at a telephone rate). A missing microphone or sound server does not stop
/// the program; the editor only shows it. Reports arrive on the user-interface thread.
class AudioInputReport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Nothing has been reported yet (a recognition context is starting).
    bool known() const { return known_; }
    bool available() const { return available_; }
    const QString& message() const { return message_; }
    /// While audio arrives: what may still keep commands from being recognised; empty if
    /// nothing.
    const QString& warning() const { return warning_; }

    /// The engine's report.
    void report(bool available, const QString& message, const QString& warning = {});
    /// Forgets the last report: a new recognition context opens its own audio input.
    void reset();

signals:
    void changed();

private:
    bool known_ = false;
    bool available_ = false;
    QString message_;
    QString warning_;
};

}  // namespace kelvora
