/*
 * Checks the fitting of a picture into an area first as plain arithmetic, then by reading pixels
 * from a drawn view. A small renderer stands between test and view: the test hands it an image, it
 * signals a new frame, and the view is grabbed to see where the colours landed.
 */
#include "views/remote_video_view.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(ContainFit, KeepsTheAspectRatioAndCentres) {
    struct Case {
        const char* what;
        QSize picture;
        QRect area;
        QRect expected;
    };
    // The smaller scale wins and the rest is split in two. 1920x1080 in 800x800 becomes 450 high,
    // with (800 - 450) / 2 = 175 above. 1080x1920 in 800x450 becomes 253 wide, with 273 to the
    // left after rounding down. An empty picture or area gives an empty rectangle.
    const Case cases[] = {
        {"wide picture, square area: bars above and below",
         {1920, 1080},
         {0, 0, 800, 800},
         {0, 175, 800, 450}},
        {"tall picture, wide area: bars left and right",
         {1080, 1920},
         {0, 0, 800, 450},
         {273, 0, 253, 450}},
        {"same ratio: fills the area", {960, 540}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"an area away from the origin", {100, 100}, {10, 20, 200, 100}, {60, 20, 100, 100}},
        {"no picture", {0, 0}, {0, 0, 800, 450}, {}},
        {"no area", {1920, 1080}, {0, 0, 0, 450}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(containFit(c.picture, c.area), c.expected);
    }
}

// A renderer whose picture the test sets.
class PictureRenderer final : public VideoRenderer {
  public:
    void show(QImage picture) {
        // Stored before the signal, so that a view reading currentFrame in response gets the new
        // picture.
        _picture = std::move(picture);
        emit frameChanged();
    }
    QCoro::Task<void> initialize() override { co_return; }
    void setSource(std::shared_ptr<MediaStream>) override {}
    int videoWidth() const override { return _picture.width(); }
    int videoHeight() const override { return _picture.height(); }
    QImage currentFrame() const override { return _picture; }
    VideoRendererStatistics statistics() const override { return {}; }
    QCoro::Task<void> release() override { co_return; }

  private:
    QImage _picture;
};

// Red on the left half, blue on the right: a mirrored drawing swaps them.
QImage leftRedRightBlue(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            // For width 4, columns 0 and 1 are red, 2 and 3 blue.
            picture.setPixelColor(x, y, x < width / 2 ? Qt::red : Qt::blue);
        }
    }
    return picture;
}

TEST(RemoteVideoView, DrawsThePictureFittedUnmirroredOnBlack) {
    RemoteVideoView view;
    view.resize(100, 100);
    EXPECT_EQ(view.grab().toImage().pixelColor(50, 50), QColor(Qt::black));

    const auto renderer = std::make_shared<PictureRenderer>();
    view.setRenderer(renderer);
    // Scaled by 25, the 4x2 picture covers rows 25 to 74, so y 10 and y 90 lie on the bars. The
    // 2x4 one below covers columns 25 to 74 in the same way.
    renderer->show(leftRedRightBlue(4, 2));
    const QImage drawn = view.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(50, 10), QColor(Qt::black));  // letterbox above
    EXPECT_EQ(drawn.pixelColor(50, 90), QColor(Qt::black));  // and below
    EXPECT_EQ(drawn.pixelColor(10, 50), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(90, 50), QColor(Qt::blue));

    // A picture of another shape is fitted anew: now bars left and right.
    renderer->show(leftRedRightBlue(2, 4));
    const QImage tall = view.grab().toImage();
    EXPECT_EQ(tall.pixelColor(10, 50), QColor(Qt::black));
    EXPECT_EQ(tall.pixelColor(30, 50), QColor(Qt::red));
    EXPECT_EQ(tall.pixelColor(70, 50), QColor(Qt::blue));

    view.setRenderer(nullptr);
    // This point was red a moment ago, so black shows that the old frame is not kept.
    EXPECT_EQ(view.grab().toImage().pixelColor(30, 50), QColor(Qt::black));
}

}  // namespace
}  // namespace norvu
