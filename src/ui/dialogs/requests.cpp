// The moves and destruction of dialog requests: each visits every kind of request, so they
// are compiled here once.
#include "ui/dialogs/dialogs.hpp"

namespace ui::dialogs {

DialogRequest::DialogRequest(DialogRequest&&) = default;
DialogRequest& DialogRequest::operator=(DialogRequest&&) = default;
DialogRequest::~DialogRequest() = default;

}  // namespace ui::dialogs
