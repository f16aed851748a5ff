#include "ui/viewer/viewer_session_window.h"

#include "views/display_text.h"
#include "views/style_role.h"

#include <QLabel>
#include <QVBoxLayout>

namespace norvu {

ViewerSessionWindow::ViewerSessionWindow(ViewerLaunchRequest request,
                                         WindowControlService windowControl, QWidget* parent)
    : QWidget(parent), _request(std::move(request)), _windowControl(windowControl) {
    setObjectName(QStringLiteral("viewer-session-window"));
    setStyleRole(this, "page");
    setAttribute(Qt::WA_StyledBackground);
    auto* title = new QLabel(displayText(_request.targetName(), 80));
    setStyleRole(title, "title");
    title->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addStretch(1);
}

}  // namespace norvu
