#include "window_mode.h"

#include "window_titles.h"

namespace norvu::qt_host {

bool WindowMode::apply(runner::ViewerSessionMode mode) {
    if (_role != runner::WindowRole::viewer) {
        return false;
    }
    _mode = mode;
    return true;
}

QString WindowMode::title() const {
    const std::u16string title =
        _role == runner::WindowRole::viewer
            ? runner::viewerTitle(_baseTitle, _mode.value_or(runner::ViewerSessionMode::connecting))
            : _baseTitle;
    // Qt reads "[*]" in a widget's title as the place of its modified-document mark and drops it;
    // doubled, it stands for itself.
    return QString::fromStdU16String(title).replace(QStringLiteral("[*]"),
                                                    QStringLiteral("[*][*]"));
}

runner::ViewerState WindowMode::viewerState() const {
    return _mode ? runner::viewerStateOf(*_mode) : runner::ViewerState::inactive;
}

}  // namespace norvu::qt_host
