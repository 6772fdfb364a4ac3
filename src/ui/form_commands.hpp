// The form commands of the ribbon that change the document.
#pragma once

namespace ui {

struct App;

// "Flatten form": every field of the active document drawn into its page as one edit; the
// notice says how many went and how many had to stay.
void flatten_form(App& app);

// The Comment row's "Flatten": every comment of the active document drawn into its page as
// one edit; form fields and links stay live.
void flatten_comments(App& app);

}  // namespace ui
