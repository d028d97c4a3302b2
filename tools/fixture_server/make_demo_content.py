#!/usr/bin/env python3
"""Writes the fixture server's demo books: narration (espeak-ng + lame), page pictures
(ImageMagick) and the content-item JSON with cues timed to the narration.

Run from anywhere; it rewrites data/content/items/*.json and data/media/books/ next to this
script. The results are committed, so the fixture server itself needs none of these tools.
Addresses start with "{base}", which the server replaces by its own origin.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
MEDIA = os.path.join(DATA, "media", "books")
ITEMS = os.path.join(DATA, "content", "items")

GAP_MS = 450  # silence between sentences
RATE = 22050

# Words the demo dictionary knows: phonetic, part of speech, translations, definitions, example.
DICTIONARY = {
    "hen": ("hen", "n.", ["母鸡"], ["a female chicken"], ("The hen sat on her eggs.", "母鸡坐在蛋上。")),
    "little": ("ˈlɪtl", "adj.", ["小的"], ["small in size"], ("A little cat ran by.", "一只小猫跑过。")),
    "red": ("red", "adj.", ["红色的"], ["having the colour of blood"], ("She has a red hat.", "她有一顶红帽子。")),
    "found": ("faʊnd", "v.", ["发现（find 的过去式）"], ["past tense of find"], ("I found my key.", "我找到了钥匙。")),
    "seeds": ("siːdz", "n.", ["种子"], ["small parts of a plant that grow into new plants"], ("Plant the seeds in spring.", "春天播下种子。")),
    "help": ("help", "v.", ["帮助"], ["to make it easier for someone to do something"], ("Can you help me?", "你能帮我吗？")),
    "plant": ("plɑːnt", "v.", ["种植"], ["to put a seed in the ground to grow"], ("We plant trees every year.", "我们每年都种树。")),
    "said": ("sed", "v.", ["说（say 的过去式）"], ["past tense of say"], ("He said hello.", "他说了你好。")),
    "duck": ("dʌk", "n.", ["鸭子"], ["a water bird with a wide flat beak"], ("The duck swims in the pond.", "鸭子在池塘里游泳。")),
    "wheat": ("wiːt", "n.", ["小麦"], ["a plant whose grain is made into flour"], ("Bread is made from wheat.", "面包是用小麦做的。")),
    "grew": ("ɡruː", "v.", ["生长（grow 的过去式）"], ["past tense of grow"], ("The tree grew tall.", "那棵树长高了。")),
    "tall": ("tɔːl", "adj.", ["高的"], ["of great height"], ("My brother is tall.", "我哥哥很高。")),
    "bread": ("bred", "n.", ["面包"], ["food made of flour, water and yeast"], ("I eat bread for breakfast.", "我早餐吃面包。")),
    "eat": ("iːt", "v.", ["吃"], ["to put food in your mouth and swallow it"], ("Let's eat together.", "我们一起吃吧。")),
    "sea": ("siː", "n.", ["大海"], ["the salt water that covers much of the earth"], ("We swim in the sea.", "我们在海里游泳。")),
    "sand": ("sænd", "n.", ["沙子"], ["tiny grains of rock on a beach"], ("The sand is warm.", "沙子是暖的。")),
    "castle": ("ˈkɑːsl", "n.", ["城堡"], ["a large strong building"], ("They built a sand castle.", "他们堆了一个沙堡。")),
    "waves": ("weɪvz", "n.", ["海浪"], ["lines of water moving on the sea"], ("The waves are big today.", "今天浪很大。")),
    "shell": ("ʃel", "n.", ["贝壳"], ["the hard outer cover of a sea animal"], ("I found a pink shell.", "我找到一个粉色贝壳。")),
    "moon": ("muːn", "n.", ["月亮"], ["the round object that shines in the sky at night"], ("The moon is bright.", "月亮很亮。")),
    "night": ("naɪt", "n.", ["夜晚"], ["the time when it is dark"], ("Good night!", "晚安！")),
    "window": ("ˈwɪndəʊ", "n.", ["窗户"], ["an opening in a wall to let in light"], ("Open the window, please.", "请打开窗户。")),
    "rocket": ("ˈrɒkɪt", "n.", ["火箭"], ["a vehicle that flies into space"], ("The rocket flew to the moon.", "火箭飞向月球。")),
    "dream": ("driːm", "v.", ["做梦；梦想"], ["to see pictures in your mind while asleep"], ("I dream of the stars.", "我梦见星星。")),
    "apple": ("ˈæpl", "n.", ["苹果"], ["a round fruit with red or green skin"], ("An apple a day.", "一天一个苹果。")),
    "ball": ("bɔːl", "n.", ["球"], ["a round object used in games"], ("Kick the ball!", "踢球！")),
    "cat": ("kæt", "n.", ["猫"], ["a small animal with soft fur"], ("The cat is sleeping.", "猫在睡觉。")),
    "dog": ("dɒɡ", "n.", ["狗"], ["an animal that people keep as a pet"], ("My dog likes to run.", "我的狗喜欢跑。")),
    "egg": ("eɡ", "n.", ["蛋"], ["an oval object laid by a bird"], ("I had an egg for lunch.", "我午饭吃了一个蛋。")),
    "fish": ("fɪʃ", "n.", ["鱼"], ["an animal that lives in water"], ("The fish is gold.", "那条鱼是金色的。")),
    "goat": ("ɡəʊt", "n.", ["山羊"], ["an animal with horns that eats grass"], ("The goat climbs the hill.", "山羊爬上山坡。")),
    "hat": ("hæt", "n.", ["帽子"], ["something you wear on your head"], ("Put on your hat.", "戴上你的帽子。")),
    "ink": ("ɪŋk", "n.", ["墨水"], ["coloured liquid for writing"], ("The ink is blue.", "墨水是蓝色的。")),
    "jam": ("dʒæm", "n.", ["果酱"], ["a sweet food made from fruit"], ("I like strawberry jam.", "我喜欢草莓酱。")),
    "river": ("ˈrɪvə", "n.", ["河流"], ["a long line of water that flows to the sea"], ("The river is wide.", "这条河很宽。")),
    "mole": ("məʊl", "n.", ["鼹鼠"], ["a small animal that lives under the ground"], ("The mole dug a hole.", "鼹鼠挖了一个洞。")),
    "spring": ("sprɪŋ", "n.", ["春天"], ["the season after winter"], ("Flowers grow in spring.", "春天花儿生长。")),
    "boat": ("bəʊt", "n.", ["小船"], ["a small ship"], ("We sailed in a boat.", "我们乘小船航行。")),
    "friend": ("frend", "n.", ["朋友"], ["a person you know well and like"], ("She is my best friend.", "她是我最好的朋友。")),
    "picnic": ("ˈpɪknɪk", "n.", ["野餐"], ["a meal eaten outdoors"], ("Let's have a picnic.", "我们去野餐吧。")),
    "bank": ("bæŋk", "n.", ["河岸"], ["the land along the side of a river"], ("They sat on the bank.", "他们坐在河岸上。")),
}

# Picture books: (id, title, Chinese title, colour, pages of (sentence, translation)).
BOOKS = [
    (301, "The Little Red Hen", "小红母鸡", "#E8845C", [
        [("The little red hen found some seeds.", "小红母鸡发现了一些种子。"),
         ("Who will help me plant the seeds?", "谁来帮我种下这些种子？")],
        [("Not I, said the duck.", "“我不干。”鸭子说。"),
         ("The wheat grew tall and gold.", "小麦长得又高又金黄。")],
        [("The little red hen made some bread.", "小红母鸡做了一些面包。"),
         ("Now I will eat it myself, said the hen.", "“现在我要自己吃掉它。”母鸡说。")],
    ]),
    (302, "A Day at the Sea", "海边的一天", "#4F8FD6", [
        [("We went to the sea today.", "我们今天去了海边。"),
         ("The sand was warm and soft.", "沙子又暖又软。")],
        [("I built a castle near the waves.", "我在海浪边堆了一座城堡。"),
         ("Then I found a pink shell.", "然后我找到了一个粉色的贝壳。")],
    ]),
    (303, "Sam and the Moon", "萨姆和月亮", "#6A5FE6", [
        [("Sam looked at the moon from his window.", "萨姆从窗户里看着月亮。"),
         ("It was a quiet night.", "那是一个安静的夜晚。")],
        [("I want a rocket, said Sam.", "“我想要一枚火箭。”萨姆说。"),
         ("That night Sam had a happy dream.", "那天晚上萨姆做了一个快乐的梦。")],
    ]),
    (311, "Letters A to E", "字母 A 到 E", "#4FAE8B", [
        [("A is for apple.", "A 代表苹果。"), ("B is for ball.", "B 代表球。"), ("C is for cat.", "C 代表猫。")],
        [("D is for dog.", "D 代表狗。"), ("E is for egg.", "E 代表蛋。")],
    ]),
    (312, "Letters F to J", "字母 F 到 J", "#E0A94A", [
        [("F is for fish.", "F 代表鱼。"), ("G is for goat.", "G 代表山羊。"), ("H is for hat.", "H 代表帽子。")],
        [("I is for ink.", "I 代表墨水。"), ("J is for jam.", "J 代表果酱。")],
    ]),
]

# The ebooks: each book item with its chapters, each chapter a list of paragraphs of sentences.
# 401 and 411 are the two volumes of one work on the demo shelf.
EBOOKS = [(401, "The River Friends", "河边的朋友", "#3D9576", [
    (402, "The River Bank", "河岸", [
        [("Mole worked hard all morning.", "鼹鼠辛苦地干了一上午。"),
         ("Then spring called him out of his home.", "后来，春天把他从家里唤了出来。")],
        [("He walked until he came to the river.", "他一直走，来到了河边。"),
         ("He had never seen a river before.", "他以前从没见过河。")],
    ]),
    (403, "The Little Boat", "小船", [
        [("A friend rowed a small blue boat across the water.", "一位朋友划着一条蓝色小船渡过水面。"),
         ("Come and have a picnic with me, he said.", "“来和我一起野餐吧。”他说。")],
        [("Mole sat in the boat and smiled.", "鼹鼠坐在船里笑了。"),
         ("It was the best day of his life.", "那是他一生中最美好的一天。")],
    ]),
]), (411, "The River Friends in Winter", "河边的朋友：冬天", "#4F61C2", [
    (412, "Snow on the River", "河上的雪", [
        [("Snow fell on the river all night.", "雪在河上下了一整夜。"),
         ("Mole looked out of his window.", "鼹鼠从窗户往外看。")],
        [("The water was white and still.", "河水又白又静。"),
         ("He put on his warm red hat.", "他戴上了暖和的红帽子。")],
    ]),
    (413, "Stories by the Fire", "炉火旁的故事", [
        [("His friend came with bread and tea.", "朋友带着面包和茶来了。"),
         ("They sat by the fire and told stories.", "他们坐在炉火旁讲故事。")],
        [("Outside, the moon was bright on the snow.", "外面，月光照亮了白雪。"),
         ("Spring will come again, said Mole.", "“春天还会再来的。”鼹鼠说。")],
    ]),
])]

WORD_RE = re.compile(r"[A-Za-z']+|[^\sA-Za-z']")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def speak(text, path):
    run("espeak-ng", "-v", "en-us", "-s", "135", "-w", path, text)


def read_wav(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        return w.getframerate(), w.getsampwidth(), w.getnchannels(), frames


def narrate(sentences, workdir, mp3_path):
    """Speaks the sentences one after another; returns (start_ms, end_ms) of each."""
    pieces = []
    spans = []
    at_ms = 300
    rate = width = channels = None
    for i, text in enumerate(sentences):
        wav = os.path.join(workdir, "s%d.wav" % i)
        speak(text, wav)
        rate, width, channels, frames = read_wav(wav)
        length_ms = len(frames) * 1000 // (rate * width * channels)
        spans.append((at_ms, at_ms + length_ms))
        pieces.append(frames)
        at_ms += length_ms + GAP_MS
    silence = lambda ms: b"\0" * (rate * ms // 1000) * width * channels
    joined = os.path.join(workdir, "all.wav")
    with wave.open(joined, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(silence(300))
        for frames in pieces:
            w.writeframes(frames)
            w.writeframes(silence(GAP_MS))
    run("lame", "--quiet", "-m", "m", "-b", "32", joined, mp3_path)
    return spans, at_ms


def picture(path, colour, lines, size="640x480"):
    run("convert", "-size", size, "xc:" + colour, "-fill", "white", "-font", "DejaVu-Sans-Bold",
        "-gravity", "center", "-pointsize", "24", "-annotate", "+0+0", "\n".join(lines),
        "-strip", "-colors", "16", path)


class Ids:
    def __init__(self, start):
        self.next = start

    def take(self):
        self.next += 1
        return self.next


def cue_words(text, start_ms, end_ms, ids):
    tokens = WORD_RE.findall(text)
    spoken = [t for t in tokens if re.match(r"[A-Za-z]", t)]
    weights = [len(t) + 2 for t in spoken]
    total = sum(weights) or 1
    words = []
    at = start_ms
    k = 0
    for token in tokens:
        is_word = bool(re.match(r"[A-Za-z]", token))
        word = {"id": ids.take(), "text": token, "normalized_word": token.lower().strip("'") if is_word else "",
                "is_punctuation": not is_word, "is_favorite": False, "note": ""}
        if is_word:
            length = (end_ms - start_ms) * weights[k] // total
            word["start_ms"] = at
            word["end_ms"] = at + length
            at += length
            k += 1
        words.append(word)
    return words


def entry(word, entry_ids):
    phonetic, pos, translations, definitions, (example, example_cn) = DICTIONARY[word]
    return {"id": entry_ids[word], "word": word, "phonetic": phonetic, "part_of_speech_label": pos,
            "translations": translations, "definitions": definitions,
            "examples": [{"text": example, "translation": example_cn}], "audio_url": ""}


def book_dictionary(cues, entry_ids):
    out = {}
    for cue in cues:
        for w in cue["words"]:
            if w["normalized_word"] in DICTIONARY:
                out[w["normalized_word"]] = entry(w["normalized_word"], entry_ids)
                w["dictionary_entry_id"] = entry_ids[w["normalized_word"]]
    return out


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
        f.write("\n")


def main():
    for tool in ("espeak-ng", "lame", "convert"):
        if not shutil.which(tool):
            raise SystemExit("make_demo_content: %s is missing" % tool)
    shutil.rmtree(MEDIA, ignore_errors=True)
    os.makedirs(MEDIA)
    os.makedirs(ITEMS, exist_ok=True)
    entry_ids = {word: 9000 + i for i, word in enumerate(sorted(DICTIONARY))}
    write_json(os.path.join(DATA, "content", "dictionary.json"),
               {word: entry(word, entry_ids) for word in sorted(DICTIONARY)})
    word_ids = Ids(5000)
    cue_ids = Ids(7000)

    with tempfile.TemporaryDirectory() as work:
        for item_id, title, title_zh, colour, pages in BOOKS:
            folder = os.path.join(MEDIA, str(item_id))
            os.makedirs(folder)
            sentences = [s for page in pages for s in page]
            spans, total_ms = narrate([s[0] for s in sentences], work, os.path.join(folder, "track-1.mp3"))
            picture(os.path.join(folder, "cover.png"), colour, [title], "480x640")
            cues, page_cues, book_pages = [], [], []
            k = 0
            for index, page in enumerate(pages):
                picture(os.path.join(folder, "page-%d.png" % (index + 1)), colour,
                        [s[0] for s in page] + ["", "— %d —" % (index + 1)])
                book_pages.append({"image": {"url": "{base}/media/books/%d/page-%d.png" % (item_id, index + 1),
                                             "backup_url": ""}})
                page_cues.append({"start_ms": 0 if index == 0 else spans[k][0], "page_index": index})
                for text, translation in page:
                    start, end = spans[k]
                    cues.append({"id": cue_ids.take(), "start_ms": start, "end_ms": end, "source_text": text,
                                 "translated_text": translation, "words": cue_words(text, start, end, word_ids)})
                    k += 1
            item = {
                "id": item_id, "title": title, "subtitle": title_zh, "reader_mode": "picture_book",
                "cover": {"url": "{base}/media/books/%d/cover.png" % item_id},
                "media_tracks": [{
                    "id": item_id * 10 + 1, "title": title + " · 原声朗读", "duration_ms": total_ms,
                    "media": {"url": "{base}/media/books/%d/track-1.mp3" % item_id},
                    "subtitles": [{"id": item_id * 10 + 1, "language": "en", "is_default": True, "cues": cues}],
                    "page_cues": page_cues,
                }],
                "book_pages": book_pages,
            }
            item["dictionary"] = book_dictionary(cues, entry_ids)
            write_json(os.path.join(ITEMS, "%d.json" % item_id), item)

        for book_id, title, title_zh, colour, chapters in EBOOKS:
            folder = os.path.join(MEDIA, str(book_id))
            os.makedirs(folder)
            picture(os.path.join(folder, "cover.png"), colour, [title], "480x640")
            entries = []
            for number, (chapter_id, chapter_title, chapter_zh, paragraphs) in enumerate(chapters, start=1):
                sentences = [(s, p) for p, paragraph in enumerate(paragraphs, start=1) for s in paragraph]
                spans, total_ms = narrate([s[0][0] for s in sentences], work,
                                          os.path.join(folder, "chapter-%d.mp3" % number))
                cues = []
                for index, ((text, translation), paragraph) in enumerate(sentences):
                    start, end = spans[index]
                    cues.append({"id": cue_ids.take(), "index": index, "paragraph": paragraph, "start_ms": start,
                                 "end_ms": end, "source_text": text, "translated_text": translation,
                                 "words": cue_words(text, start, end, word_ids)})
                chapter = {
                    "id": chapter_id, "parent_item_id": book_id, "reader_mode": "ebook", "title": chapter_title,
                    "translated_title": chapter_zh, "cover": {"url": "{base}/media/books/%d/cover.png" % book_id},
                    "media_tracks": [{
                        "id": chapter_id * 10 + 1, "title": chapter_title, "duration_ms": total_ms,
                        "media": {"url": "{base}/media/books/%d/chapter-%d.mp3" % (book_id, number)},
                        "subtitles": [{"id": chapter_id * 10 + 1, "is_default": True, "cues": cues}],
                        "page_cues": [],
                    }],
                    "book_pages": [],
                }
                chapter["dictionary"] = book_dictionary(cues, entry_ids)
                write_json(os.path.join(ITEMS, "%d.json" % chapter_id), chapter)
                entries.append({"id": chapter_id, "number": number, "label": "Chapter %d" % number,
                                "title": chapter_title, "translated_title": chapter_zh})
            write_json(os.path.join(ITEMS, "%d.json" % book_id), {
                "id": book_id, "title": title, "original_title": title, "translated_title": title_zh,
                "reader_mode": "ebook", "cover": {"url": "{base}/media/books/%d/cover.png" % book_id},
                "chapters": entries, "media_tracks": [], "book_pages": [], "dictionary": {},
            })

    write_audio_course()


def write_audio_course():
    """An audio-only lesson: the narrations of two picture books as its two tracks, no pages."""
    tracks, dictionary = [], {}
    for number, (source, title) in enumerate(AUDIO_COURSE_PARTS, start=1):
        with open(os.path.join(ITEMS, "%d.json" % source), encoding="utf-8") as f:
            book = json.load(f)
        track = dict(book["media_tracks"][0])
        track["id"] = AUDIO_COURSE_ID * 10 + number
        track["title"] = title
        track["page_cues"] = []
        tracks.append(track)
        dictionary.update(book.get("dictionary", {}))
    write_json(os.path.join(ITEMS, "%d.json" % AUDIO_COURSE_ID), {
        "id": AUDIO_COURSE_ID, "title": "Listen and Say", "subtitle": "听力小课",
        "reader_mode": "picture_book", "cover": {"url": "{base}/media/books/302/cover.png"},
        "media_tracks": tracks, "book_pages": [], "dictionary": dictionary,
    })


AUDIO_COURSE_ID = 305
AUDIO_COURSE_PARTS = [(302, "Lesson 1 · At the Sea"), (303, "Lesson 2 · The Moon")]


if __name__ == "__main__":
    main()
