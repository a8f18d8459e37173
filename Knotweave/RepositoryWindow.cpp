/*
 * Keeps the repository pointer for windows that derive from this class; null is a caller error.
 */
#include "RepositoryWindow.h"

namespace Oln {

RepositoryWindow::RepositoryWindow(Repository* rep, QWidget* parent) : QMainWindow(parent), d_rep(rep)
{
    Q_ASSERT(rep != nullptr);
}

RepositoryWindow::~RepositoryWindow() = default;

} // namespace Oln
