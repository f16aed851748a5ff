// The window's transient message bar: one short message at a time, floating at the bottom of its
// window. A new message either replaces the one on screen or waits behind the messages before it.
#pragma once

#include "base/clock.h"

#include <QFrame>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>

class QLabel;

namespace norvu {

class MessageBar : public QFrame {
    Q_OBJECT

  public:
    enum class Placement { replace, queue };

    // Floats over window and follows its size.
    explicit MessageBar(QWidget* window, Clock& clock = Clock::system());

    void showMessage(const QString& text, std::chrono::milliseconds duration,
                     Placement placement = Placement::replace);
    // The text on screen; empty when none is shown.
    QString currentText() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Message {
        QString text;
        std::chrono::milliseconds duration;
    };

    void _showNext();
    void _place();

    Clock& _clock;
    QLabel* _label;
    std::deque<Message> _waiting;
    bool _showing = false;
    std::unique_ptr<ScheduledCall> _dismissal;
};

}  // namespace norvu
