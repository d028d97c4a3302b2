// The sign-in view, shown as the whole window while nobody is signed in.
#include "pages/account/login_view.h"
#include "pages/route_registry.h"

namespace {

const RouteArea area([](RouteRegistry &r) {
    r.setSignInView([](QWidget *parent) -> QWidget * { return new LoginView(parent); });
});

} // namespace
