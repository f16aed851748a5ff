/*
 * Lays out a fixed column, centred in the window, with an error icon, a title, the given message
 * and a button that quits the application; all of it is set up in the constructor and stays as
 * built.
 */
#include "ui/viewer_launch_error_screen.h"

#include "views/click_on_enter.h"
#include "views/display_text.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvu {

ViewerLaunchErrorScreen::ViewerLaunchErrorScreen(const QString& message, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("viewer-launch-error"));
    setStyleRole(this, "page");
    setAttribute(Qt::WA_StyledBackground);

    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(
        materialPixmap(MaterialGlyph::errorOutline, colors::error, 56, devicePixelRatioF()));
    // A pixmap has no text of its own for assistive technology to read.
    icon->setAccessibleName(QStringLiteral("Error"));
    auto* title = new QLabel(QStringLiteral("Remote window could not start"));
    setStyleRole(title, "title");
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    auto* text = new QLabel(displayText(message));
    text->setObjectName(QStringLiteral("viewer-launch-error-message"));
    // The message is shown literally, even if it contains something that looks like markup.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    setStyleRole(text, "muted");
    auto* close = new QPushButton(QStringLiteral("Close window"));
    close->setObjectName(QStringLiteral("close-window"));
    setStyleRole(close, "primary");
    close->setIcon(materialIcon(MaterialGlyph::close, colors::onAccent));
    // Queued, so that quit() runs from the event loop after the button has finished handling its
    // click.
    connect(close, &QPushButton::clicked, qApp, &QApplication::quit, Qt::QueuedConnection);

    auto* column = new QWidget;
    // Long messages wrap within this width however wide the window is.
    column->setMaximumWidth(maxWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setSpacing(14);
    columnLayout->addWidget(icon);
    columnLayout->addWidget(title);
    columnLayout->addWidget(text);
    columnLayout->addSpacing(8);
    columnLayout->addWidget(close, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(column, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    clickOnEnter(this);
    // The only button starts with the focus, so the window can be closed from the keyboard without
    // tabbing to it first.
    close->setFocus();
}

}  // namespace norvu
