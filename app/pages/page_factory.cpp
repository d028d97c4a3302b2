#include "pages/page_factory.h"

#include "pages/placeholder_page.h"

PageFactory::~PageFactory() = default;

QWidget *PageFactory::signInView(QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("LoginView"), QStringLiteral("登录"), parent);
    return page;
}
