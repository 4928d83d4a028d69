// Phrase tables of the memory report, one list per key and language. Each list keeps its fixed
// number of variants, so the variant chosen for a seed stays the same.
export type PhraseKey =
  | 'standing-empty' | 'standing-all' | 'standing-strong' | 'standing-solid' | 'standing-earlymid' | 'standing-early'
  | 'fade-failed-1' | 'fade-failed-n' | 'fade-1' | 'fade-n' | 'test-1' | 'test-n'
  | 'read-backlog' | 'read-1' | 'read-n' | 'secondary' | 'caught-up';

export type Lang = 'en' | 'de' | 'zh';
type Table = Record<PhraseKey, string[]>;

const en: Table = {
  'standing-empty': ['this volume is empty for now'],
  'standing-all': [
    'you have all {total} of your {tree} pages fully learned',
    'every one of your {total} {tree} pages is fully learned',
    'all {total} pages of {tree} are solidly in your memory',
    'you have mastered {tree} completely, all {total} pages of it',
    '{tree} is fully learned, every one of its {total} pages',
  ],
  'standing-strong': [
    'you know {tree} well now, with {gold} of your {total} pages fully in hand',
    '{tree} is in good shape, with {gold} of {total} pages solid',
    'you have a strong hold on {tree}: {gold} of {total} pages are fully learned',
    'most of {tree} has stuck, {gold} of {total} pages fully in hand',
    'you are well along in {tree}, with {gold} of {total} pages solid',
    '{gold} of your {total} {tree} pages are fully learned, which is a strong place to be',
  ],
  'standing-solid': [
    'you are making solid progress in {tree}, with {gold} of your {total} pages fully in hand',
    '{tree} is coming along, with {gold} of {total} pages solid',
    'you are over the hump in {tree}: {gold} of {total} pages are fully learned',
    'a good part of {tree} has stuck, {gold} of {total} pages so far',
    'you have {gold} of {total} {tree} pages solid, a steady middle stretch',
  ],
  'standing-earlymid': [
    'you are working steadily through {tree}, with {gold} of {total} pages solid so far',
    '{tree} is starting to take shape, {gold} of {total} pages fully learned',
    'you have a foothold in {tree}, with {gold} of {total} pages solid',
    'a first part of {tree} has stuck, {gold} of {total} pages so far',
    'you are building up {tree}, {gold} of {total} pages fully in hand',
  ],
  'standing-early': [
    'you are still early in {tree}, with {gold} of {total} pages learned so far',
    '{tree} is just getting started, {gold} of {total} pages solid',
    'it is early days in {tree}: {gold} of {total} pages fully learned',
    'you have begun on {tree}, with {gold} of {total} pages in hand',
  ],
  'fade-failed-1': [
    'you slipped on {names} last time, so it is worth another quick pass',
    '{names} tripped you up last time; a quick retry will set it straight',
    'last time {names} did not stick, so give it one more look',
    '{names} went wrong last time, and a second try now will help',
  ],
  'fade-failed-n': [
    'you slipped on {names} last time, so they are worth running through again',
    '{names} tripped you up last time; a quick retry will set them straight',
    'last time {names} did not stick, so give them one more look',
  ],
  'fade-1': [
    '{names} is starting to slip, so it is worth a quick review soon',
    '{names} is fading a little; a short review will bring it back',
    'it has been a while since {names}, so a quick refresh would help',
    '{names} is close to slipping, so review it soon',
  ],
  'fade-n': [
    '{names} are the closest to slipping, so it is worth reviewing them soon',
    '{names} are fading a little; a short review will bring them back',
    'it has been a while since {names}, so a quick refresh would help',
    '{names} are close to slipping, so review them soon',
  ],
  'test-1': [
    '{names} is ready for a quick quiz while it is still fresh',
    'you have read {names}; a quiz now will lock it in',
    '{names} is waiting for its first quiz',
  ],
  'test-n': [
    'a quick quiz on {names} while they are still fresh would lock them in',
    'you have read {names}; quizzing yourself now will make them stick',
    '{names} are waiting for their first quiz',
    'now is a good moment to quiz yourself on {names}',
  ],
  'read-backlog': [
    '{n} new pages are waiting, starting with {names}. Reading a few and then quizzing yourself on them is what makes them stick.',
    'there are {n} unread pages, {names} among the newest. Read a couple, then quiz yourself on them.',
    '{n} pages are piling up unread, such as {names}. A few at a time, followed by a quiz, works best.',
  ],
  'read-1': [
    'a new page, {names}, is waiting for a first read, and a quiz afterwards will help it land',
    '{names} is new and unread; read it, then try its quiz',
    'one new page is waiting: {names}. A first read and a quick quiz will make it stick.',
  ],
  'read-n': [
    '{n} new pages are waiting for a first read: {names}. Quizzing yourself once you have read them is what makes them stick.',
    'you have {n} new pages to read, {names}; a quiz after each helps them land',
    '{n} unread pages are waiting: {names}. Read them, then quiz yourself.',
  ],
  secondary: [
    'You have also got {names}.',
    'There are also {names}.',
    'Besides that, you have {names}.',
    'On top of that: {names}.',
    'Also waiting: {names}.',
  ],
  'caught-up': [
    ', and nothing needs a look right now, so enjoy the breather',
    ', and everything is up to date for now',
    ', with nothing due right now',
    ', and there is nothing to review at the moment',
  ],
};

const de: Table = {
  'standing-empty': ['dieser Band ist noch leer'],
  'standing-all': [
    'du hast alle {total} Seiten von {tree} sicher gelernt',
    'jede der {total} Seiten von {tree} sitzt fest',
    'alle {total} Seiten von {tree} sind fest im Gedächtnis',
    '{tree} ist komplett gelernt, alle {total} Seiten',
  ],
  'standing-strong': [
    'du kennst {tree} inzwischen gut, {gold} von {total} Seiten sitzen fest',
    '{tree} steht gut da, {gold} von {total} Seiten sitzen',
    'du hast {tree} fest im Griff: {gold} von {total} Seiten sind gelernt',
    'das meiste von {tree} ist hängen geblieben, {gold} von {total} Seiten',
    'du bist in {tree} weit gekommen, {gold} von {total} Seiten sitzen',
  ],
  'standing-solid': [
    'du machst in {tree} gute Fortschritte, {gold} von {total} Seiten sitzen fest',
    '{tree} kommt voran, {gold} von {total} Seiten sitzen',
    'in {tree} bist du über den Berg: {gold} von {total} Seiten sind gelernt',
    'ein guter Teil von {tree} sitzt, bisher {gold} von {total} Seiten',
    '{gold} von {total} Seiten in {tree} sitzen, eine solide Mitte',
  ],
  'standing-earlymid': [
    'du arbeitest dich stetig durch {tree}, bisher sitzen {gold} von {total} Seiten',
    '{tree} nimmt Gestalt an, {gold} von {total} Seiten sind gelernt',
    'in {tree} hast du Fuß gefasst, {gold} von {total} Seiten sitzen',
    'ein erster Teil von {tree} sitzt, bisher {gold} von {total} Seiten',
    'du baust {tree} auf, {gold} von {total} Seiten sitzen',
  ],
  'standing-early': [
    'du stehst bei {tree} noch am Anfang, {gold} von {total} Seiten sind gelernt',
    '{tree} fängt gerade erst an, {gold} von {total} Seiten sitzen',
    'bei {tree} ist es noch früh: {gold} von {total} Seiten sind gelernt',
    'du hast mit {tree} begonnen, {gold} von {total} Seiten sitzen',
  ],
  'fade-failed-1': [
    'bei {names} lagst du letztes Mal daneben, ein kurzer zweiter Blick lohnt sich',
    '{names} hat dich letztes Mal erwischt, ein neuer Versuch hilft',
    '{names} saß letztes Mal nicht, schau es dir noch einmal an',
    'bei {names} ging es letztes Mal schief, ein zweiter Versuch hilft jetzt',
  ],
  'fade-failed-n': [
    'bei {names} lagst du letztes Mal daneben, es lohnt sich, sie noch einmal durchzugehen',
    '{names} haben dich letztes Mal erwischt, ein neuer Versuch hilft',
    '{names} saßen letztes Mal nicht, schau sie dir noch einmal an',
  ],
  'fade-1': [
    '{names} beginnt zu verblassen, eine kurze Wiederholung lohnt sich bald',
    '{names} verblasst ein wenig, eine kurze Wiederholung holt es zurück',
    '{names} ist schon eine Weile her, eine kurze Auffrischung hilft',
    '{names} droht zu entgleiten, wiederhole es bald',
  ],
  'fade-n': [
    '{names} verblassen am ehesten, eine baldige Wiederholung lohnt sich',
    '{names} verblassen ein wenig, eine kurze Wiederholung holt sie zurück',
    '{names} sind schon eine Weile her, eine kurze Auffrischung hilft',
    '{names} drohen zu entgleiten, wiederhole sie bald',
  ],
  'test-1': [
    '{names} ist bereit für ein kurzes Quiz, solange es frisch ist',
    'du hast {names} gelesen, ein Quiz jetzt festigt es',
    '{names} wartet auf sein erstes Quiz',
  ],
  'test-n': [
    'ein kurzes Quiz zu {names}, solange sie frisch sind, festigt sie',
    'du hast {names} gelesen, ein Quiz jetzt lässt sie sitzen',
    '{names} warten auf ihr erstes Quiz',
    'jetzt ist ein guter Moment für ein Quiz zu {names}',
  ],
  'read-backlog': [
    '{n} neue Seiten warten, angefangen mit {names}. Ein paar lesen und dann dazu quizzen, so bleiben sie hängen.',
    'es gibt {n} ungelesene Seiten, darunter {names}. Lies ein paar und quizze dich dann dazu.',
    '{n} Seiten stapeln sich ungelesen, etwa {names}. Immer ein paar auf einmal mit einem Quiz danach wirkt am besten.',
  ],
  'read-1': [
    'eine neue Seite, {names}, wartet aufs erste Lesen, ein Quiz danach hilft beim Behalten',
    '{names} ist neu und ungelesen, lies sie und probiere dann ihr Quiz',
    'eine neue Seite wartet: {names}. Einmal lesen und kurz quizzen, dann bleibt sie hängen.',
  ],
  'read-n': [
    '{n} neue Seiten warten aufs erste Lesen: {names}. Wenn du dich danach dazu quizzt, bleiben sie hängen.',
    'du hast {n} neue Seiten zu lesen, {names}, ein Quiz nach jeder hilft',
    '{n} ungelesene Seiten warten: {names}. Lies sie und quizze dich dann.',
  ],
  secondary: ['Außerdem hast du {names}.', 'Dazu kommen {names}.', 'Daneben warten {names}.', 'Obendrein: {names}.'],
  'caught-up': [
    ', und gerade ist nichts fällig, genieß die Pause',
    ', und im Moment ist alles auf dem neuesten Stand',
    ', und gerade ist nichts zu wiederholen',
    ', und im Augenblick wartet nichts auf dich',
  ],
};

const zh: Table = {
  'standing-empty': ['这个卷目前还是空的'],
  'standing-all': ['你已把{tree}的全部 {total} 页完全掌握', '{tree}的 {total} 页你都已牢牢记住', '{tree}全部 {total} 页都已扎实掌握', '{tree}已完全学会，共 {total} 页'],
  'standing-strong': [
    '你对{tree}已相当熟悉，{total} 页中有 {gold} 页完全掌握',
    '{tree}状态很好，{total} 页中 {gold} 页已扎实',
    '你已牢牢把握{tree}：{total} 页中 {gold} 页完全学会',
    '{tree}的大部分内容都记住了，{total} 页中有 {gold} 页',
    '你在{tree}上进展很大，{total} 页中 {gold} 页已扎实',
  ],
  'standing-solid': [
    '你在{tree}上进展稳健，{total} 页中有 {gold} 页完全掌握',
    '{tree}正在稳步推进，{total} 页中 {gold} 页已扎实',
    '你在{tree}上已过了最难的一段：{total} 页中 {gold} 页学会了',
    '{tree}已有相当一部分记住了，目前 {total} 页中 {gold} 页',
    '{tree}的 {total} 页中有 {gold} 页已扎实，正处在稳定的中段',
  ],
  'standing-earlymid': [
    '你正在稳步学习{tree}，目前 {total} 页中 {gold} 页已扎实',
    '{tree}开始成形，{total} 页中 {gold} 页完全学会',
    '你已在{tree}站稳脚跟，{total} 页中 {gold} 页已扎实',
    '{tree}的第一部分已经记住，目前 {total} 页中 {gold} 页',
    '你在逐步积累{tree}，{total} 页中 {gold} 页已掌握',
  ],
  'standing-early': [
    '你在{tree}上还处于起步阶段，目前 {total} 页中学会了 {gold} 页',
    '{tree}刚刚开始，{total} 页中 {gold} 页已扎实',
    '{tree}还早：{total} 页中 {gold} 页完全学会',
    '你已开始学习{tree}，{total} 页中 {gold} 页已掌握',
  ],
  'fade-failed-1': ['上次你在{names}上出错了，值得再快速过一遍', '{names}上次没答对，再试一次就好', '上次{names}没记牢，再看一眼吧', '{names}上次答错了，现在再试一次会有帮助'],
  'fade-failed-n': ['上次你在{names}上出错了，值得再过一遍', '{names}上次没答对，再试一次就好', '上次{names}没记牢，再看一眼吧'],
  'fade-1': ['{names}开始淡忘了，最好尽快复习一下', '{names}有点模糊了，简短复习就能找回', '{names}已经有段时间没看了，快速回顾会有帮助', '{names}快要忘了，尽快复习吧'],
  'fade-n': ['{names}最容易淡忘，最好尽快复习', '{names}有点模糊了，简短复习就能找回', '{names}已经有段时间没看了，快速回顾会有帮助', '{names}快要忘了，尽快复习吧'],
  'test-1': ['{names}趁新鲜来个小测验吧', '你已读过{names}，现在测一测能记得更牢', '{names}在等它的第一次测验'],
  'test-n': ['趁{names}还新鲜，做个小测验能记得更牢', '你已读过{names}，现在测一测会更牢固', '{names}在等它们的第一次测验', '现在正适合测一测{names}'],
  'read-backlog': [
    '有 {n} 个新页面在等你，从{names}开始。读几页再测一测，才能真正记住。',
    '共有 {n} 个未读页面，最新的有{names}。先读几页，再做测验。',
    '未读页面已积累到 {n} 个，比如{names}。每次读几页再测验，效果最好。',
  ],
  'read-1': ['一个新页面{names}正等你初读，读完做个测验能帮你记住', '{names}是新的还没读，读完试试它的测验', '有一个新页面在等你：{names}。读一遍再测一测，就能记住。'],
  'read-n': ['有 {n} 个新页面等你初读：{names}。读完后测一测，才能记牢。', '你有 {n} 个新页面要读，{names}，每读完一页做个测验会有帮助', '{n} 个未读页面在等你：{names}。读完后测一测自己。'],
  secondary: ['另外还有{names}。', '此外还有{names}。', '同时还有{names}。', '还在等你的有：{names}。'],
  'caught-up': ['，现在没有需要复习的内容，好好休息一下', '，目前一切都已跟上', '，眼下没有到期的内容', '，此刻没有需要复习的'],
};

export const PHRASES: Record<Lang, Table> = { en, de, zh };

/** The one sentence per standing key used when the volume has no name. */
export const UNNAMED: Record<Lang, Record<string, string>> = {
  en: {
    'standing-empty': 'this volume is empty for now',
    'standing-all': 'you have all {total} pages fully learned',
    'standing-strong': 'you know this volume well now, with {gold} of {total} pages fully in hand',
    'standing-solid': 'you are making solid progress, with {gold} of {total} pages fully in hand',
    'standing-earlymid': 'you are working steadily through this volume, with {gold} of {total} pages solid so far',
    'standing-early': 'you are still early in this volume, with {gold} of {total} pages learned so far',
  },
  de: {
    'standing-empty': 'dieser Band ist noch leer',
    'standing-all': 'du hast alle {total} Seiten sicher gelernt',
    'standing-strong': 'du kennst diesen Band inzwischen gut, {gold} von {total} Seiten sitzen fest',
    'standing-solid': 'du machst gute Fortschritte, {gold} von {total} Seiten sitzen fest',
    'standing-earlymid': 'du arbeitest dich stetig durch diesen Band, bisher sitzen {gold} von {total} Seiten',
    'standing-early': 'du stehst bei diesem Band noch am Anfang, {gold} von {total} Seiten sind gelernt',
  },
  zh: {
    'standing-empty': '这个卷目前还是空的',
    'standing-all': '你已把全部 {total} 页完全掌握',
    'standing-strong': '你对这个卷已相当熟悉，{total} 页中有 {gold} 页完全掌握',
    'standing-solid': '你进展稳健，{total} 页中有 {gold} 页完全掌握',
    'standing-earlymid': '你正在稳步学习这个卷，目前 {total} 页中 {gold} 页已扎实',
    'standing-early': '你在这个卷上还处于起步阶段，目前 {total} 页中学会了 {gold} 页',
  },
};

/** What the secondary phrase says of each other group. */
export const GROUPS: Record<Lang, { slipping: string; toQuiz: string; oneNew: string; manyNew: string }> = {
  en: { slipping: ' slipping', toQuiz: ' ready to quiz', oneNew: 'a new page to read', manyNew: ' new pages to read' },
  de: { slipping: ' am Verblassen', toQuiz: ' bereit fürs Quiz', oneNew: 'eine neue Seite zum Lesen', manyNew: ' neue Seiten zum Lesen' },
  zh: { slipping: '正在淡忘', toQuiz: '可以测验了', oneNew: '一个待读的新页面', manyNew: '个待读的新页面' },
};
