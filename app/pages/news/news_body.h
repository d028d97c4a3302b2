#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class QWidget;

// The article body of a news entry, built afresh from the entry whenever the page redraws.
struct NewsBodyActions
{
    std::function<void(const QString &href)> openHref;
    std::function<void(qint64 newsId)> openRelated;
    std::function<void()> like;
    std::function<void()> favorite;
    std::function<void()> share;
};

QWidget *buildNewsBody(const QJsonObject &detail, bool compact, const NewsBodyActions &actions,
                       QWidget *parent = nullptr);
