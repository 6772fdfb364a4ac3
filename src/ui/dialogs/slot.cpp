// The copies, moves and destruction of the dialog slot: each visits every kind of dialog,
// so they are compiled here once, apart from the dialogs.
#include "ui/dialogs/dialogs.hpp"

namespace ui::dialogs {

Dialog::Dialog(const Dialog&) = default;
Dialog::Dialog(Dialog&&) = default;
Dialog& Dialog::operator=(const Dialog&) = default;
Dialog& Dialog::operator=(Dialog&&) = default;
Dialog::~Dialog() = default;

}  // namespace ui::dialogs
