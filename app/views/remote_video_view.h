// Draws the remote screen: the renderer's latest picture scaled to fit the view with its aspect
// ratio kept, centred on black, never mirrored.
#pragma once

#include "platform/webrtc_video_renderer.h"

#include <QMetaObject>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

namespace norvu {

// The largest rectangle of the picture's aspect ratio that fits in the area, centred in it;
// empty when either has no size.
QRect containFit(QSize picture, QRect area);

class RemoteVideoView : public QWidget {
    Q_OBJECT

  public:
    explicit RemoteVideoView(QWidget* parent = nullptr);

    // Shows the renderer's pictures from now on; null shows black.
    void setRenderer(std::shared_ptr<VideoRenderer> renderer);
    // Whether a picture is there to be drawn.
    bool hasPicture() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<VideoRenderer> _renderer;
    QMetaObject::Connection _frames;
};

}  // namespace norvu
