/*
 * Creates the sign-in view under the caller's parent and gives the factory's virtual destructor
 * its out-of-line definition.
 */
#include "pages/page_factory.h"

#include "widgets/login_view.h"

PageFactory::~PageFactory() = default;

QWidget *PageFactory::signInView(QWidget *parent)
{
    return new LoginView(parent);
}
