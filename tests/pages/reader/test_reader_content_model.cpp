/*
 * Checks how a reader item's JSON is read and the pure calculations made from it: start track,
 * active cue, loop boundary and delay, progress, page and playback mode. Most tests come as a
 * pair, where a _data function fills a table and QFETCH in the test of the same name takes the
 * row's values by column name and type. Small helpers turn short strings into JSON or cues, and
 * the cues they build go through reader::readCue, so parsing is exercised together with the
 * calculation. The tests share no state, so their order does not matter once initTestCase has
 * prepared the environment.
 */
#include "pages/reader/reader_content_model.h"

#include "support/environment.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

namespace {

// JSON written with single quotes, to keep the tables readable.
QJsonObject parse(const QString &json)
{
    // Every single quote is replaced, so a value in these tables cannot hold an apostrophe.
    // Malformed text gives an empty object instead of an error, so a typo in a row shows up only
    // as an odd result.
    return QJsonDocument::fromJson(QString(json).replace('\'', '"').toUtf8()).object();
}

// Builds the cue from JSON with reader::readCue instead of filling the struct, so the tests see
// cues exactly as the reader would parse them.
ReaderCue cue(qint64 id, qint64 start, qint64 end)
{
    return reader::readCue(QJsonObject{{"id", id}, {"start_ms", start}, {"end_ms", end}});
}

// Cues written as "start-end" pairs, ids from 1.
QList<ReaderCue> cues(const QString &pairs)
{
    QList<ReaderCue> out;
    qint64 id = 1;
    // Skipping empty parts turns "" into an empty list; without it the one empty part would become
    // a cue from 0 to 0. A number that cannot be parsed becomes 0 as well.
    for (const QString &pair : pairs.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.append(cue(id++, pair.section('-', 0, 0).toLongLong(), pair.section('-', 1, 1).toLongLong()));
    return out;
}

} // namespace

class TestReaderContentModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void startTrack_data()
    {
        QTest::addColumn<QString>("ids"); // track ids, "-" for a track without one
        QTest::addColumn<int>("asked");   // -1: no track asked for
        QTest::addColumn<int>("index");
        QTest::newRow("nothing asked") << "5 6 7" << -1 << 0;
        QTest::newRow("matching") << "5 6 7" << 7 << 2;
        QTest::newRow("no match") << "5 6 7" << 9 << 0;
        QTest::newRow("several match: the first") << "5 6 6" << 6 << 1;
        // The middle track is an object without an id. Asking for 0 finds it at index 1, so a
        // missing id and a real 0 cannot be told apart here.
        QTest::newRow("absent id counts as 0") << "5 - 7" << 0 << 1;
        // The answer is 0 even for an empty list, unlike activeCueIndex with its -1, so a caller
        // has to check for an empty list before using the index.
        QTest::newRow("no tracks") << "" << 5 << 0;
    }
    void startTrack()
    {
        QFETCH(QString, ids);
        QFETCH(int, asked);
        QFETCH(int, index);
        QJsonArray tracks;
        for (const QString &id : ids.split(' ', Qt::SkipEmptyParts))
            tracks.append(id == "-" ? QJsonObject() : QJsonObject{{"id", id.toInt()}});
        const auto content = ReaderContent::fromItem(QJsonObject{{"media_tracks", tracks}});
        // The table has no way to hold an absent id, so any negative number is turned into an
        // empty optional here.
        QCOMPARE(reader::startTrackIndex(content->tracks(),
                                         asked < 0 ? std::nullopt : std::optional<qint64>(asked)),
                 index);
    }

    // Only a JSON true marks a subtitle as default; the number 1 and the string "true" do not. The
    // cue ids differ between the subtitles, so the ids found tell which subtitle was chosen.
    void defaultSubtitle_data()
    {
        QTest::addColumn<QString>("track");
        QTest::addColumn<QList<qint64>>("cueIds");
        QTest::newRow("default one")
            << "{'subtitles':[{'cues':[{'id':1}]},{'is_default':true,'cues':[{'id':2}]}]}"
            << QList<qint64>{2};
        QTest::newRow("none default: the first")
            << "{'subtitles':[{'cues':[{'id':1}]},{'is_default':false,'cues':[{'id':2}]}]}"
            << QList<qint64>{1};
        QTest::newRow("1 is no flag")
            << "{'subtitles':[{'cues':[{'id':1}]},{'is_default':1,'cues':[{'id':2}]}]}" << QList<qint64>{1};
        QTest::newRow("\"true\" is no flag")
            << "{'subtitles':[{'cues':[{'id':1}]},{'is_default':'true','cues':[{'id':2}]}]}"
            << QList<qint64>{1};
        QTest::newRow("two defaults: the first")
            << "{'subtitles':[{'is_default':true,'cues':[{'id':3}]},{'is_default':true,'cues':[{'id':4}]}]}"
            << QList<qint64>{3};
        // The default is chosen even though it has no cues. There is no falling back to the first
        // subtitle, so the track ends up without cues.
        QTest::newRow("default without cues")
            << "{'subtitles':[{'cues':[{'id':1}]},{'is_default':true}]}" << QList<qint64>{};
        QTest::newRow("no subtitles") << "{}" << QList<qint64>{};
    }
    void defaultSubtitle()
    {
        QFETCH(QString, track);
        QFETCH(QList<qint64>, cueIds);
        const auto content = ReaderContent::fromItem(QJsonObject{{"media_tracks", QJsonArray{parse(track)}}});
        QList<qint64> ids;
        for (const ReaderCue &c : content->tracks().first().cues)
            ids.append(c.id);
        QCOMPARE(ids, cueIds);
    }

    void contentKeepsSharedRecords()
    {
        const auto content = ReaderContent::fromItem(
            parse("{'title': 'Hen', 'cover': {'url': 'https://x/c.png'},"
                  " 'book_pages': [{'image': {'url': 'a'}}, {'image': {'url': 'b'}}],"
                  " 'media_tracks': [{'id': 3, 'duration_ms': 9000, 'media': {'url': ' https://x/a.mp3'},"
                  "   'subtitles': [{'cues': [{'id': 1, 'start_ms': 0, 'end_ms': 900,"
                  "     'words': [{'id': 11, 'normalized_word': 'hen'}, 7]}]}]},"
                  "   'not a track']}"));
        QCOMPARE(content->title(), "Hen");
        QCOMPARE(content->coverUrl(), "https://x/c.png");
        QCOMPARE(content->pageCount(), 2);
        // The array also holds the string 'not a track'. Entries that are not objects are dropped,
        // which leaves one track.
        QCOMPARE(content->tracks().size(), 1);
        const ReaderTrack &track = content->tracks().first();
        QCOMPARE(track.idOrZero, 3);
        QCOMPARE(track.durationMs, 9000);
        QCOMPARE(track.mediaAddress, " https://x/a.mp3"); // normalised only when played
        // The bare 7 in the words array is dropped in the same way, so only the word with id 11
        // remains.
        QCOMPARE(track.cues.first().words.size(), 1);
        // Without a `dictionary` object nothing looked up is kept.
        QVERIFY(!content->dictionary());

        // A patch through one holder is seen through every other.
        const SharedRecord word = track.cues.first().words.first();
        word->insert("is_favorite", true);
        // The word is reached again from content instead of through the local handle, which shows
        // that both refer to one record and that insert did not change a private copy.
        QVERIFY(content->tracks().first().cues.first().words.first()->value("is_favorite").toBool());

        const auto withDictionary = ReaderContent::fromItem(parse("{'dictionary': {'hen': {'id': 4}}}"));
        QVERIFY(withDictionary->dictionary());
        QCOMPARE(withDictionary->dictionary()->value("hen").toObject().value("id").toInt(), 4);
    }

    // All rows fit one reading: the answer is the first cue in list order whose end lies after the
    // position, or the last cue if there is none, or -1 for an empty list. With 1000-2000,
    // 2000-3000 and 4000-5000, position 2000 skips the first cue because an end is exclusive, and
    // 3500 gives index 2.
    void activeCue_data()
    {
        QTest::addColumn<QString>("cues");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("index");
        const QString three = "1000-2000 2000-3000 4000-5000";
        QTest::newRow("before the first") << three << qint64(0) << 0;
        QTest::newRow("inside") << three << qint64(1500) << 0;
        QTest::newRow("at an end where the next starts") << three << qint64(2000) << 1;
        QTest::newRow("in a gap: the coming one") << three << qint64(3500) << 2;
        QTest::newRow("at the last end") << three << qint64(5000) << 2;
        QTest::newRow("after the last") << three << qint64(99000) << 2;
        QTest::newRow("no cues") << "" << qint64(10) << -1;
        QTest::newRow("overlap: the first containing")
            << "1000-3000 2000-2500 2600-4000" << qint64(2700) << 0;
        QTest::newRow("unsorted: list order") << "5000-6000 1000-2000" << qint64(3000) << 0;
        // A cue from 1000 to 1000 contains no position at all, so at 1000 the next cue is taken.
        QTest::newRow("empty cue skipped") << "1000-1000 1000-2000" << qint64(1000) << 1;
    }
    void activeCue()
    {
        QFETCH(QString, cues);
        QFETCH(qint64, position);
        QFETCH(int, index);
        // The column variable cues hides the helper of the same name, so the helper needs the
        // leading :: to be found.
        const QList<ReaderCue> list = ::cues(cues);
        // The last argument says whether the list is ordered and so which search may be used. The
        // unsorted and overlapping rows need it worked out from the list, not assumed.
        QCOMPARE(reader::activeCueIndex(list, position, reader::cuesAreOrdered(list)), index);
    }

    // The binary search gives what the walk in list order gives, wherever it is used.
    void binarySearchAgreesWithTheWalk()
    {
        // A fixed seed gives the same lists on each run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (int round = 0; round < 200; ++round) {
            QList<ReaderCue> list;
            qint64 at = random.bounded(500);
            const int count = random.bounded(12);
            for (int i = 0; i < count; ++i) {
                // The first factor is 0, 1 or 2, so about a third of the cues start right where
                // the previous one ended. The sum cannot fall below at, which keeps the starts in
                // order.
                const qint64 start = at + random.bounded(3) * random.bounded(400);  // gaps, or none
                const qint64 end = start + random.bounded(3) * random.bounded(600); // empty cues too
                list.append(cue(i + 1, start, end));
                // The next cue starts no earlier than this end. That rules out overlaps, for which
                // a binary search and a walk could disagree.
                at = end;
            }
            // The comparison below passes true by hand, so the generated list must really meet
            // that condition. Empty lists occur too, since count can be 0.
            QVERIFY(reader::cuesAreOrdered(list));
            // Positions run from 0, often before the first cue, to almost 700 past the last end,
            // so both edges are covered as well as the cues and gaps between them.
            for (qint64 position = 0; position < at + 700; position += 37)
                QCOMPARE(reader::activeCueIndex(list, position, true),
                         reader::activeCueIndex(list, position, false));
        }
    }

    // The boundary is the latest end among words with valid times, if it lies after the cue's
    // start; otherwise it is the cue's own end. A cue whose end is not after its start, or which
    // lacks either time, has none.
    void loopBoundary_data()
    {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<qint64>("boundary"); // -1: none
        QTest::newRow("words without times: the end")
            << "{'start_ms':1000,'end_ms':3000,'words':[{'text':'a'}]}" << qint64(3000);
        QTest::newRow("last word ends before the end")
            << "{'start_ms':1000,'end_ms':3000,'words':[{'start_ms':1000,'end_ms':1500},{'start_ms':1500,'"
               "end_ms':2600}]}"
            << qint64(2600);
        // The ends are 3300 and 2000, and the result is 3300: the largest end counts, not that of
        // the last word in the list, and it may lie beyond the cue's end.
        QTest::newRow("last word ends after the end")
            << "{'start_ms':1000,'end_ms':3000,'words':[{'start_ms':1000,'end_ms':3300},{'start_ms':1500,'"
               "end_ms':2000}]}"
            << qint64(3300);
        // The first word has no length and the second has no start, so neither counts and the
        // cue's end of 3000 is used.
        QTest::newRow("broken word times ignored")
            << "{'start_ms':1000,'end_ms':3000,'words':[{'start_ms':2000,'end_ms':2000},{'end_ms':2900}]}"
            << qint64(3000);
        QTest::newRow("words end before the start")
            << "{'start_ms':1000,'end_ms':3000,'words':[{'start_ms':0,'end_ms':900}]}" << qint64(3000);
        QTest::newRow("end not after start") << "{'start_ms':3000,'end_ms':3000}" << qint64(-1);
        QTest::newRow("no start") << "{'end_ms':3000}" << qint64(-1);
        QTest::newRow("no end") << "{'start_ms':0}" << qint64(-1);
    }
    void loopBoundary()
    {
        QFETCH(QString, cue);
        QFETCH(qint64, boundary);
        const auto result = reader::sentenceLoopBoundaryMs(reader::readCue(parse(cue)));
        QCOMPARE(result.value_or(-1), boundary);
    }

    // The rows fit remaining divided by speed, less 24, rounded and at least 20. For 1000 at 2.0
    // that is 500 - 24 = 476; for 30 at 1.0 it would be 6, so the floor of 20 applies.
    void loopDelay_data()
    {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("delay");
        QTest::newRow("2.0") << qint64(1000) << 2.0 << 476;
        QTest::newRow("0.5") << qint64(1000) << 0.5 << 1976;
        QTest::newRow("floor") << qint64(30) << 1.0 << 20;
        QTest::newRow("half away from zero") << qint64(1001) << 2.0 << 477; // 476.5
        QTest::newRow("1.25") << qint64(1000) << 1.25 << 776;
    }
    void loopDelay()
    {
        QFETCH(qint64, remaining);
        QFETCH(double, speed);
        QFETCH(int, delay);
        QCOMPARE(reader::sentenceLoopDelayMs(remaining, speed), delay);
    }

    // Position as a percentage of duration, rounded and held between 0 and 100. A duration of 0
    // gives 0, so there is no division by zero before the length is known.
    void progress_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("percent");
        QTest::newRow("no duration") << qint64(5000) << qint64(0) << 0;
        QTest::newRow("start") << qint64(0) << qint64(9000) << 0;
        QTest::newRow("a third") << qint64(3000) << qint64(9000) << 33;
        QTest::newRow("half up") << qint64(1) << qint64(200) << 1;             // 0.5
        QTest::newRow("just under half") << qint64(249) << qint64(1000) << 25; // 24.9
        QTest::newRow("past the end") << qint64(9500) << qint64(9000) << 100;
        QTest::newRow("negative") << qint64(-10) << qint64(9000) << 0;
    }
    void progress()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(int, percent);
        QCOMPARE(reader::progressPercent(position, duration), percent);
    }

    // Without page cues the duration is split evenly: 30000 of 90000 over 3 pages gives 30000 * 3
    // / 90000 = 1. With page cues the last one already started decides, and the duration may be 0.
    // In both cases the index is held within the pages.
    void audioPage_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("pageCues"); // "start:page" pairs
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("page");
        QTest::newRow("no pages") << 0 << "" << qint64(500) << qint64(1000) << 0;
        QTest::newRow("even: first third") << 3 << "" << qint64(29999) << qint64(90000) << 0;
        QTest::newRow("even: second third") << 3 << "" << qint64(30000) << qint64(90000) << 1;
        QTest::newRow("even: past the end") << 3 << "" << qint64(95000) << qint64(90000) << 2;
        QTest::newRow("even: no duration") << 3 << "" << qint64(5000) << qint64(0) << 0;
        QTest::newRow("cues: before the second")
            << 3 << "0:0 5000:1 9000:2" << qint64(4999) << qint64(0) << 0;
        QTest::newRow("cues: at the second") << 3 << "0:0 5000:1 9000:2" << qint64(5000) << qint64(0) << 1;
        // No cue has started at 1000, so the page of the first cue, 1, is used and not page 0.
        QTest::newRow("cues: before the first cue") << 3 << "2000:1" << qint64(1000) << qint64(0) << 1;
        QTest::newRow("cues: index clamped") << 3 << "0:7" << qint64(1000) << qint64(0) << 2;
    }
    void audioPage()
    {
        QFETCH(int, pages);
        QFETCH(QString, pageCues);
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(int, page);
        QJsonArray list;
        for (const QString &pair : pageCues.split(' ', Qt::SkipEmptyParts))
            list.append(QJsonObject{{"start_ms", pair.section(':', 0, 0).toInt()},
                                    {"page_index", pair.section(':', 1, 1).toInt()}});
        QCOMPARE(reader::audioPageIndex(pages, list, position, duration), page);
    }

    void playbackModesCycle()
    {
        using reader::PlaybackMode;
        QCOMPARE(reader::nextPlaybackMode(PlaybackMode::ListLoop), PlaybackMode::TrackLoop);
        QCOMPARE(reader::nextPlaybackMode(PlaybackMode::TrackLoop), PlaybackMode::Shuffle);
        QCOMPARE(reader::nextPlaybackMode(PlaybackMode::Shuffle), PlaybackMode::ListLoop);
    }
};

// Runs the tests with a core application only, so no display is needed. The class is declared in a
// source file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestReaderContentModel)
#include "test_reader_content_model.moc"
