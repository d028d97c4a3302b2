// The sign-in view, shown as the whole window while nobody is signed in.
#include "pages/route_registry.h"
#include "widgets/login_view.h"

namespace {

const RouteArea area([](RouteRegistry &r) {
    r.setSignInView([](QWidget *parent) -> QWidget * { return new LoginView(parent); });
});

} // namespace
