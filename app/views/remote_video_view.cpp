#include "views/remote_video_view.h"

#include <QPainter>

namespace norvu {

QRect containFit(QSize picture, QRect area) {
    if (picture.isEmpty() || area.isEmpty()) {
        return {};
    }
    const QSize fitted = picture.scaled(area.size(), Qt::KeepAspectRatio);
    const QPoint offset((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2);
    return {area.topLeft() + offset, fitted};
}

RemoteVideoView::RemoteVideoView(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted each time: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RemoteVideoView::setRenderer(std::shared_ptr<VideoRenderer> renderer) {
    // Screens pass the renderer again on every state change; only a new one needs a repaint.
    if (renderer == _renderer) {
        return;
    }
    disconnect(_frames);
    _renderer = std::move(renderer);
    if (_renderer) {
        _frames = connect(_renderer.get(), &VideoRenderer::frameChanged, this,
                          qOverload<>(&QWidget::update));
    }
    update();
}

bool RemoteVideoView::hasPicture() const {
    return _renderer && !_renderer->currentFrame().isNull();
}

void RemoteVideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage frame = _renderer ? _renderer->currentFrame() : QImage();
    if (frame.isNull()) {
        return;
    }
    // Nearest-pixel scaling: cheap, and enough for a picture that changes many times a second.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(containFit(frame.size(), rect()), frame);
}

}  // namespace norvu
