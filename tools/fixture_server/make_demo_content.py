#!/usr/bin/env python3
"""Writes the fixture server's demo books: narration (espeak-ng + lame), page pictures
(ImageMagick) and the content-item JSON with cues timed to the narration; and the home page's
banner pictures. Steps can be named: "books" (everything of the books), "dictionary" (only the
dictionary and the books' word entries, keeping the narration) and "banners"; none means books
and banners.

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
import sys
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

# Every other word of the demo books, so that a tapped word always has a meaning. Kept apart
# from the words above so that their entry ids stay as they were.
MORE_WORDS = {
    "a": ("ə", "art.", ["一（个）", "字母 A"], ["one; used before a noun", "the first letter of the English alphabet"], ("I have a cat.", "我有一只猫。")),
    "across": ("əˈkrɒs", "prep.", ["穿过；横过"], ["from one side to the other"], ("We walked across the road.", "我们走过马路。")),
    "again": ("əˈɡen", "adv.", ["再一次"], ["one more time"], ("Say it again.", "再说一遍。")),
    "all": ("ɔːl", "det.", ["全部的；整个"], ["the whole of"], ("It rained all day.", "下了一整天雨。")),
    "and": ("ænd", "conj.", ["和；并且"], ["used to join words or ideas"], ("Bread and milk, please.", "请给我面包和牛奶。")),
    "at": ("æt", "prep.", ["在；向"], ["used to show a place or a time"], ("Look at me.", "看着我。")),
    "b": ("biː", "n.", ["字母 B"], ["the second letter of the English alphabet"], ("B is for ball.", "B 代表球。")),
    "before": ("bɪˈfɔː", "adv.", ["以前"], ["at an earlier time"], ("I have seen it before.", "我以前见过它。")),
    "best": ("best", "adj.", ["最好的"], ["better than all others"], ("This is my best picture.", "这是我最好的一幅画。")),
    "blue": ("bluː", "adj.", ["蓝色的"], ["having the colour of a clear sky"], ("The sky is blue.", "天空是蓝色的。")),
    "bright": ("braɪt", "adj.", ["明亮的"], ["giving a lot of light"], ("The sun is bright.", "阳光很明亮。")),
    "built": ("bɪlt", "v.", ["建造（build 的过去式）"], ["past tense of build"], ("We built a tree house.", "我们建了一座树屋。")),
    "by": ("baɪ", "prep.", ["在……旁边；被"], ["near or beside"], ("Sit by me.", "坐在我旁边。")),
    "c": ("siː", "n.", ["字母 C"], ["the third letter of the English alphabet"], ("C is for cat.", "C 代表猫。")),
    "called": ("kɔːld", "v.", ["呼唤（call 的过去式）"], ["past tense of call"], ("Mum called me home.", "妈妈叫我回家。")),
    "came": ("keɪm", "v.", ["来（come 的过去式）"], ["past tense of come"], ("He came to school early.", "他很早就来学校了。")),
    "come": ("kʌm", "v.", ["来"], ["to move towards the speaker"], ("Come here, please.", "请过来。")),
    "d": ("diː", "n.", ["字母 D"], ["the fourth letter of the English alphabet"], ("D is for dog.", "D 代表狗。")),
    "day": ("deɪ", "n.", ["一天；白天"], ["a period of twenty-four hours"], ("Have a nice day!", "祝你愉快！")),
    "e": ("iː", "n.", ["字母 E"], ["the fifth letter of the English alphabet"], ("E is for egg.", "E 代表蛋。")),
    "f": ("ef", "n.", ["字母 F"], ["the sixth letter of the English alphabet"], ("F is for fish.", "F 代表鱼。")),
    "fell": ("fel", "v.", ["落下（fall 的过去式）"], ["past tense of fall"], ("The leaf fell to the ground.", "叶子落到了地上。")),
    "fire": ("ˈfaɪə", "n.", ["火；炉火"], ["the flames and heat of something burning"], ("We sat by the fire.", "我们坐在火炉旁。")),
    "for": ("fɔː", "prep.", ["为了；代表"], ["meant to be given to or used by"], ("This gift is for you.", "这份礼物是给你的。")),
    "from": ("frɒm", "prep.", ["从；来自"], ["showing where something starts"], ("I am from China.", "我来自中国。")),
    "g": ("dʒiː", "n.", ["字母 G"], ["the seventh letter of the English alphabet"], ("G is for goat.", "G 代表山羊。")),
    "gold": ("ɡəʊld", "adj.", ["金色的"], ["having the colour of gold"], ("The leaves turned gold.", "叶子变成了金色。")),
    "h": ("eɪtʃ", "n.", ["字母 H"], ["the eighth letter of the English alphabet"], ("H is for hat.", "H 代表帽子。")),
    "had": ("hæd", "v.", ["有（have 的过去式）"], ["past tense of have"], ("I had a good time.", "我玩得很开心。")),
    "happy": ("ˈhæpi", "adj.", ["快乐的"], ["feeling pleased"], ("I am happy today.", "我今天很开心。")),
    "hard": ("hɑːd", "adv.", ["努力地"], ["with a lot of effort"], ("She works hard.", "她工作很努力。")),
    "have": ("hæv", "v.", ["有；吃（饭）"], ["to own or to eat"], ("Let's have lunch.", "我们吃午饭吧。")),
    "he": ("hiː", "pron.", ["他"], ["a man, boy or male animal already spoken of"], ("He is my brother.", "他是我哥哥。")),
    "him": ("hɪm", "pron.", ["他（宾格）"], ["he, as the object of a verb"], ("I know him.", "我认识他。")),
    "his": ("hɪz", "det.", ["他的"], ["belonging to him"], ("This is his book.", "这是他的书。")),
    "home": ("həʊm", "n.", ["家"], ["the place where you live"], ("Let's go home.", "我们回家吧。")),
    "i": ("aɪ", "pron.", ["我", "字母 I"], ["the person who is speaking", "the ninth letter of the English alphabet"], ("I like apples.", "我喜欢苹果。")),
    "in": ("ɪn", "prep.", ["在……里面"], ["inside"], ("The cat is in the box.", "猫在盒子里。")),
    "is": ("ɪz", "v.", ["是（be 的第三人称单数）"], ["the form of be used with he, she and it"], ("She is kind.", "她很善良。")),
    "it": ("ɪt", "pron.", ["它"], ["a thing or animal already spoken of"], ("It is a red ball.", "它是一个红色的球。")),
    "j": ("dʒeɪ", "n.", ["字母 J"], ["the tenth letter of the English alphabet"], ("J is for jam.", "J 代表果酱。")),
    "life": ("laɪf", "n.", ["生命；一生"], ["the time from birth to death"], ("Books make life fun.", "书让生活更有趣。")),
    "looked": ("lʊkt", "v.", ["看（look 的过去式）"], ["past tense of look"], ("She looked at the stars.", "她看着星星。")),
    "made": ("meɪd", "v.", ["做（make 的过去式）"], ["past tense of make"], ("Dad made a cake.", "爸爸做了一个蛋糕。")),
    "me": ("miː", "pron.", ["我（宾格）"], ["I, as the object of a verb"], ("Help me, please.", "请帮帮我。")),
    "morning": ("ˈmɔːnɪŋ", "n.", ["早晨；上午"], ["the early part of the day"], ("Good morning!", "早上好！")),
    "myself": ("maɪˈself", "pron.", ["我自己"], ["I or me, and no one else"], ("I did it myself.", "我自己做的。")),
    "near": ("nɪə", "prep.", ["在……附近"], ["not far from"], ("The shop is near my home.", "商店在我家附近。")),
    "never": ("ˈnevə", "adv.", ["从不"], ["not at any time"], ("I never eat fish.", "我从不吃鱼。")),
    "not": ("nɒt", "adv.", ["不；没有"], ["used to make a sentence negative"], ("It is not cold.", "天不冷。")),
    "now": ("naʊ", "adv.", ["现在"], ["at this time"], ("Let's go now.", "我们现在走吧。")),
    "of": ("ɒv", "prep.", ["……的"], ["belonging to or part of"], ("A cup of tea.", "一杯茶。")),
    "on": ("ɒn", "prep.", ["在……上"], ["touching the top of"], ("The book is on the desk.", "书在桌子上。")),
    "out": ("aʊt", "adv.", ["向外；出去"], ["away from the inside"], ("Let's go out to play.", "我们出去玩吧。")),
    "outside": ("ˌaʊtˈsaɪd", "adv.", ["在外面"], ["not inside a building"], ("The children play outside.", "孩子们在外面玩。")),
    "pink": ("pɪŋk", "adj.", ["粉色的"], ["pale red in colour"], ("She has a pink dress.", "她有一条粉色的裙子。")),
    "put": ("pʊt", "v.", ["放；穿上"], ["to move something into a place"], ("Put on your coat.", "穿上你的外套。")),
    "quiet": ("ˈkwaɪət", "adj.", ["安静的"], ["making little or no noise"], ("Please be quiet.", "请安静。")),
    "rowed": ("rəʊd", "v.", ["划（船）（row 的过去式）"], ["past tense of row"], ("He rowed the boat.", "他划着船。")),
    "sam": ("sæm", "n.", ["萨姆（人名）"], ["a boy's name"], ("Sam likes the moon.", "萨姆喜欢月亮。")),
    "sat": ("sæt", "v.", ["坐（sit 的过去式）"], ["past tense of sit"], ("The cat sat on the mat.", "猫坐在垫子上。")),
    "seen": ("siːn", "v.", ["看见（see 的过去分词）"], ["past participle of see"], ("Have you seen my bag?", "你看见我的包了吗？")),
    "small": ("smɔːl", "adj.", ["小的"], ["little in size"], ("A small dog barked.", "一只小狗叫了。")),
    "smiled": ("smaɪld", "v.", ["微笑（smile 的过去式）"], ["past tense of smile"], ("She smiled at me.", "她对我笑了。")),
    "snow": ("snəʊ", "n.", ["雪"], ["soft white pieces of frozen water that fall from the sky"], ("We played in the snow.", "我们在雪里玩。")),
    "soft": ("sɒft", "adj.", ["柔软的"], ["not hard; pleasant to touch"], ("The bed is soft.", "床很软。")),
    "some": ("sʌm", "det.", ["一些"], ["a number or amount of"], ("I want some water.", "我想要一些水。")),
    "still": ("stɪl", "adj.", ["静止的；平静的"], ["not moving"], ("The lake is still.", "湖面很平静。")),
    "stories": ("ˈstɔːriz", "n.", ["故事（story 的复数）"], ["tales of real or imagined events"], ("Grandma tells good stories.", "奶奶讲的故事很好听。")),
    "tea": ("tiː", "n.", ["茶"], ["a hot drink made from leaves"], ("Would you like some tea?", "你想喝点茶吗？")),
    "that": ("ðæt", "det.", ["那；那个"], ["used for a thing further away"], ("Look at that bird.", "看那只鸟。")),
    "the": ("ðə", "art.", ["这；那（定冠词）"], ["used before a noun already known"], ("The sun is hot.", "太阳很热。")),
    "then": ("ðen", "adv.", ["然后；那时"], ["after that"], ("We ate, then we played.", "我们吃完饭，然后去玩。")),
    "they": ("ðeɪ", "pron.", ["他们；它们"], ["people or things already spoken of"], ("They are my friends.", "他们是我的朋友。")),
    "to": ("tuː", "prep.", ["到；向"], ["in the direction of"], ("I go to school.", "我去上学。")),
    "today": ("təˈdeɪ", "adv.", ["今天"], ["on this day"], ("It is sunny today.", "今天天气晴朗。")),
    "told": ("təʊld", "v.", ["讲述（tell 的过去式）"], ["past tense of tell"], ("He told me a secret.", "他告诉我一个秘密。")),
    "until": ("ənˈtɪl", "conj.", ["直到"], ["up to the time when"], ("Wait until I come.", "等我来。")),
    "walked": ("wɔːkt", "v.", ["走（walk 的过去式）"], ["past tense of walk"], ("We walked to the park.", "我们走到了公园。")),
    "want": ("wɒnt", "v.", ["想要"], ["to wish to have"], ("I want a new book.", "我想要一本新书。")),
    "warm": ("wɔːm", "adj.", ["温暖的"], ["a little hot, in a pleasant way"], ("The soup is warm.", "汤是温的。")),
    "was": ("wɒz", "v.", ["是（be 的过去式）"], ["past tense of be, with I, he, she and it"], ("It was a fine day.", "那天天气很好。")),
    "water": ("ˈwɔːtə", "n.", ["水；水面"], ["the clear liquid in rivers and seas"], ("Drink some water.", "喝点水吧。")),
    "we": ("wiː", "pron.", ["我们"], ["the speaker and others"], ("We are classmates.", "我们是同学。")),
    "went": ("went", "v.", ["去（go 的过去式）"], ["past tense of go"], ("We went to the zoo.", "我们去了动物园。")),
    "white": ("waɪt", "adj.", ["白色的"], ["having the colour of snow"], ("The cat is white.", "这只猫是白色的。")),
    "who": ("huː", "pron.", ["谁"], ["what person"], ("Who is at the door?", "谁在门口？")),
    "will": ("wɪl", "v.", ["将；会"], ["used to talk about the future"], ("I will call you.", "我会给你打电话。")),
    "with": ("wɪð", "prep.", ["和……一起；带着"], ["together with"], ("Come with me.", "跟我来。")),
    "worked": ("wɜːkt", "v.", ["工作（work 的过去式）"], ["past tense of work"], ("She worked in the garden.", "她在花园里干活。")),
}

WORDS = {**DICTIONARY, **MORE_WORDS}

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


def dictionary_ids():
    ids = {word: 9000 + i for i, word in enumerate(sorted(DICTIONARY))}
    ids.update({word: 9100 + i for i, word in enumerate(sorted(MORE_WORDS))})
    return ids


def write_dictionary(entry_ids):
    write_json(os.path.join(DATA, "content", "dictionary.json"),
               {word: entry(word, entry_ids) for word in sorted(WORDS)})


def entry(word, entry_ids):
    phonetic, pos, translations, definitions, (example, example_cn) = WORDS[word]
    return {"id": entry_ids[word], "word": word, "phonetic": phonetic, "part_of_speech_label": pos,
            "translations": translations, "definitions": definitions,
            "examples": [{"text": example, "translation": example_cn}], "audio_url": ""}


def book_dictionary(cues, entry_ids):
    out = {}
    for cue in cues:
        for w in cue["words"]:
            if w["normalized_word"] in WORDS:
                out[w["normalized_word"]] = entry(w["normalized_word"], entry_ids)
                w["dictionary_entry_id"] = entry_ids[w["normalized_word"]]
    return out


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
        f.write("\n")


def refresh_dictionary():
    """Rewrites the dictionary and the books' word entries in place, keeping the narration."""
    entry_ids = dictionary_ids()
    write_dictionary(entry_ids)
    for book_id in [b[0] for b in BOOKS] + [c[0] for e in EBOOKS for c in e[4]]:
        path = os.path.join(ITEMS, "%d.json" % book_id)
        with open(path, encoding="utf-8") as f:
            item = json.load(f)
        cues = item["media_tracks"][0]["subtitles"][0]["cues"]
        item["dictionary"] = book_dictionary(cues, entry_ids)
        write_json(path, item)
    write_audio_course()


BANNERS = os.path.join(DATA, "media", "home")


def write_banners():
    """The home page's banner pictures: wide, with room on the left for the banner's texts."""
    if not shutil.which("convert"):
        raise SystemExit("make_demo_content: convert is missing")
    os.makedirs(BANNERS, exist_ok=True)
    for name, top, bottom, shapes in [
        ("banner-hen.png", "#8F84F0", "#6A5FE6", ["circle 960,150 960,330", "circle 1130,330 1130,420",
                                                 "ellipse 820,380 160,60 0,360"]),
        ("banner-river.png", "#4FAE8B", "#3D9576", ["ellipse 900,420 420,110 0,360", "circle 1080,110 1080,170",
                                                   "ellipse 760,330 120,36 0,360"]),
    ]:
        args = ["convert", "-size", "1200x420", "gradient:%s-%s" % (top, bottom), "-rotate", "-90",
                "-resize", "1200x420!", "-fill", "rgba(255,255,255,0.16)"]
        for shape in shapes:
            args += ["-draw", shape]
        run(*args, "-strip", "-colors", "64", os.path.join(BANNERS, name))


def main():
    steps = sys.argv[1:] or ["books", "banners"]
    if "dictionary" in steps:
        refresh_dictionary()
    if "banners" in steps:
        write_banners()
    if "books" not in steps:
        return
    for tool in ("espeak-ng", "lame", "convert"):
        if not shutil.which(tool):
            raise SystemExit("make_demo_content: %s is missing" % tool)
    shutil.rmtree(MEDIA, ignore_errors=True)
    os.makedirs(MEDIA)
    os.makedirs(ITEMS, exist_ok=True)
    entry_ids = dictionary_ids()
    write_dictionary(entry_ids)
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
