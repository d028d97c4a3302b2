// Book imports from cloud-drive share links: resolving a link, and the user's queue of import
// tasks, which the server works through one at a time and puts on the shelf when done.

#include "demo_content.h"

namespace {

using fixture::Call;
using fixture::HttpError;

// Returns a reference into the state, holding an array in queue order because new tasks are
// appended. Handlers edit a copy and must assign it back for the change to last.
QJsonValue &tasks(fixture::State &state, qint64 userId)
{
    QJsonValue &document = state.userDocument(userId, QStringLiteral("study/imports.json"));
    if (!document.isArray())
        document = QJsonArray();
    return document;
}

// Works on a copy and returns it, so the caller has to put the result back into the array. The
// texts shown to the user are set along with the state, which keeps the two in step; change a
// task's state through here rather than by hand.
QJsonObject withState(QJsonObject task, const QString &state)
{
    static const QMap<QString, std::pair<QString, QString>> texts{
        {QStringLiteral("waiting"), {QStringLiteral("排队中"), QStringLiteral("等待前面的任务完成")}},
        {QStringLiteral("running"), {QStringLiteral("导入中"), QStringLiteral("正在读取网盘文件…")}},
        {QStringLiteral("done"), {QStringLiteral("已完成"), QStringLiteral("已加入书架")}},
        {QStringLiteral("failed"), {QStringLiteral("导入失败"), QStringLiteral("可以重试")}},
    };
    task.insert(QStringLiteral("state"), state);
    task.insert(QStringLiteral("state_text"), texts.value(state).first);
    task.insert(QStringLiteral("subtitle"), texts.value(state).second);
    // More than display data: for a running task this is the start time from which advance
    // measures its duration.
    task.insert(QStringLiteral("updated_at_ms"), QDateTime::currentMSecsSinceEpoch());
    // Leaving the failed state wipes the old error. A failed task gets its message from the caller
    // after this returns.
    if (state != QLatin1String("failed"))
        task.insert(QStringLiteral("error_message"), QString());
    return task;
}

// Moves the queue on: one task runs at a time, for a few seconds; a link with "fail" in it
// fails, any other is put on the shelf.
void advance(fixture::State &state, qint64 userId)
{
    QJsonValue &document = tasks(state, userId);
    QJsonArray all = document.toArray();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Remembers, as the loop goes down the list, that a task is busy, so the waiting tasks after
    // it stay where they are.
    bool running = false;
    // With a finished running task followed by two waiting ones, a single pass marks the first
    // done, starts the second and leaves the third waiting. The task just started isn't looked at
    // again until the next call, however long ago the first one was due.
    for (qsizetype i = 0; i < all.size(); ++i) {
        QJsonObject task = all.at(i).toObject();
        const QString current = task.value(QLatin1String("state")).toString();
        if (current == QLatin1String("running")) {
            // With a duration of 3000, a task started at 10000 is still running at 12000 and is
            // settled by the first call at 13000 or later.
            if (now - demo::integer(task.value(QLatin1String("updated_at_ms"))) < state.importDurationMs()) {
                running = true;
                continue;
            }
            if (task.value(QLatin1String("share_url")).toString().contains(QLatin1String("fail"))) {
                task = withState(task, QStringLiteral("failed"));
                task.insert(QStringLiteral("error_message"),
                            QStringLiteral("分享链接已失效，请重新获取链接"));
            } else {
                task = withState(task, QStringLiteral("done"));
                const qint64 itemId = demo::integer(task.value(QLatin1String("content_item_id")));
                // If the catalogue no longer has the item, the task still ends as done but nothing
                // is put on the shelf.
                if (const auto item = demo::catalogueItem(state, itemId)) {
                    QJsonObject entry{{QStringLiteral("ref_type"), QStringLiteral("item")},
                                      {QStringLiteral("content_item_id"), itemId},
                                      {QStringLiteral("title"), item->value(QLatin1String("title"))},
                                      {QStringLiteral("cover_url"), item->value(QLatin1String("cover_url"))}};
                    // Only e-books carry these two extra keys; entries for other items go without
                    // them.
                    if (item->value(QLatin1String("reader_mode")).toString() == QLatin1String("ebook")) {
                        entry.insert(QStringLiteral("reader_mode"), QStringLiteral("ebook"));
                        entry.insert(QStringLiteral("entry_item_id"), itemId);
                    }
                    demo::addToShelf(state, userId, entry);
                }
            }
            all.replace(i, task);
        } else if (current == QLatin1String("waiting") && !running) {
            // withState stamps the current time, so the duration counts from this start and not
            // from when the task was queued.
            all.replace(i, withState(task, QStringLiteral("running")));
            running = true;
        }
    }
    // Everything above changed a copy of the array, so without this assignment the next call would
    // find the old states.
    document = all;
}

// The names cross over on purpose of the answer's keys: the item's subtitle becomes the title, and
// its title becomes title_en. An item without a series gets the default series code, and its
// series_name key is dropped, because Qt doesn't store undefined values in an object.
QJsonObject resolved(const QJsonObject &item, const QString &link)
{
    const QJsonObject series = item.value(QLatin1String("series")).toObject();
    QJsonArray tags{QJsonObject{{QStringLiteral("text"), QStringLiteral("已识别")},
                                {QStringLiteral("tone"), QStringLiteral("ok")}},
                    QJsonObject{{QStringLiteral("text"), QStringLiteral("含原声音频")},
                                {QStringLiteral("tone"), QStringLiteral("ok")}}};
    // Only a warning in the preview: the link still resolves, and the import itself fails later,
    // in advance.
    if (link.contains(QLatin1String("fail")))
        tags.append(QJsonObject{{QStringLiteral("text"), QStringLiteral("链接可能已过期")},
                                {QStringLiteral("tone"), QStringLiteral("warn")}});
    return QJsonObject{
        {QStringLiteral("content_item_id"), item.value(QLatin1String("id"))},
        {QStringLiteral("share_url"), link},
        {QStringLiteral("title"), item.value(QLatin1String("subtitle"))},
        {QStringLiteral("title_en"), item.value(QLatin1String("title"))},
        {QStringLiteral("series_name"), series.value(QLatin1String("name"))},
        {QStringLiteral("series_code"), series.value(QLatin1String("code")).toString(QStringLiteral("书库"))},
        {QStringLiteral("cover_url"), item.value(QLatin1String("cover_url"))},
        {QStringLiteral("tags"), tags},
        {QStringLiteral("facts"),
         QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("文件格式")},
                                {QStringLiteral("value"), item.value("file_formats")}},
                    QJsonObject{{QStringLiteral("label"), QStringLiteral("资源大小")},
                                {QStringLiteral("value"), item.value("resource_size")}},
                    QJsonObject{{QStringLiteral("label"), QStringLiteral("内容")},
                                {QStringLiteral("value"), item.value("meta")}}}},
    };
}

void install(fixture::Routes &routes)
{
    routes.get(R"(/api/v1/study/book-imports/tasks)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // This is the one place that moves the queue, so tasks progress only while the client
        // keeps asking for the list. It comes before the list is read so that the answer shows the
        // new states.
        advance(call.state, userId);
        demo::send(call, QJsonObject{{QStringLiteral("tasks"), tasks(call.state, userId)}});
    });

    routes.post(R"(/api/v1/study/book-imports/resolve)", [](Call &call) {
        call.requireUser();
        const QString link = call.bodyText(QStringLiteral("share_url"));
        if (link.isEmpty())
            throw HttpError{400, QStringLiteral("请粘贴网盘分享链接")};
        // The demo links are the catalogue's own: ".../s/qc301" (a "fail" anywhere makes the
        // import fail later).
        for (const QJsonValue &value : demo::catalogue(call.state)) {
            const QJsonObject item = value.toObject();
            const QString known = item.value(QLatin1String("resource_url")).toString();
            // Only the last part of the known address has to occur somewhere in the pasted text,
            // so a link with other text around "qc301" is still recognised. The first match in
            // catalogue order wins.
            if (!known.isEmpty() && link.contains(known.section(QLatin1Char('/'), -1))) {
                demo::send(call, resolved(item, link));
                return;
            }
        }
        throw HttpError{404, QStringLiteral("没有在这个链接里找到可导入的绘本")};
    });

    routes.post(R"(/api/v1/study/book-imports/tasks)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonObject body = call.body();
        const QString link = body.value(QLatin1String("share_url")).toString().trimmed();
        // The item is looked up again by the id the client sends back; the link isn't matched
        // against it a second time.
        const auto item =
            demo::catalogueItem(call.state, demo::integer(body.value(QLatin1String("content_item_id"))));
        if (link.isEmpty() || !item)
            throw HttpError{400, QStringLiteral("请先识别分享链接")};
        QJsonObject task{{QStringLiteral("id"), call.state.nextId(QStringLiteral("import"))},
                         {QStringLiteral("title"), item->value(QLatin1String("title"))},
                         {QStringLiteral("content_item_id"), item->value(QLatin1String("id"))},
                         {QStringLiteral("share_url"), link},
                         {QStringLiteral("error_message"), QString()}};
        // A new task starts as waiting even when the queue is empty, and it can run from the next
        // time the list is fetched.
        task = withState(task, QStringLiteral("waiting"));
        QJsonValue &document = tasks(call.state, userId);
        QJsonArray all = document.toArray();
        all.append(task);
        document = all;
        demo::send(call, task);
    });

    routes.post(R"(/api/v1/study/book-imports/tasks/(\d+)/retry)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonValue &document = tasks(call.state, userId);
        QJsonArray all = document.toArray();
        const qsizetype at = demo::indexById(all, call.pathId());
        if (at < 0)
            throw HttpError{404, QStringLiteral("导入任务不存在")};
        QJsonObject task = all.at(at).toObject();
        // A waiting or running task is still in the queue, and one that is done has nothing left
        // to repeat, so both are refused with a 409.
        if (task.value(QLatin1String("state")).toString() != QLatin1String("failed"))
            throw HttpError{409, QStringLiteral("只有失败的任务可以重试")};
        // A retried link is taken as fixed.
        task.insert(QStringLiteral("share_url"),
                    task.value(QLatin1String("share_url")).toString().remove(QStringLiteral("fail")));
        // Also clears the error of the failed run. The task keeps its id and its place in the list
        // instead of moving to the end.
        task = withState(task, QStringLiteral("waiting"));
        all.replace(at, task);
        document = all;
        demo::send(call, task);
    });

    routes.del(R"(/api/v1/study/book-imports/tasks/(\d+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonValue &document = tasks(call.state, userId);
        QJsonArray all = document.toArray();
        const qsizetype at = demo::indexById(all, call.pathId());
        if (at < 0)
            throw HttpError{404, QStringLiteral("导入任务不存在")};
        const QString state = all.at(at).toObject().value(QLatin1String("state")).toString();
        // Just the two final states may be removed. Taking away a finished import drops its task
        // only; this handler doesn't touch the shelf.
        if (state != QLatin1String("done") && state != QLatin1String("failed"))
            throw HttpError{409, QStringLiteral("任务还在处理中，暂时不能移除")};
        all.removeAt(at);
        document = all;
        call.sendData(QJsonObject{{QStringLiteral("removed"), true}});
    });
}

// Registers the import routes as the program starts, through the constructor of this object.
const fixture::RouteArea area("imports", install);

} // namespace
