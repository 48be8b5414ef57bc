// The result screen's Japanese lines, as the code page 932 (Shift-JIS) bytes
// the platform's text operations take. Each line of bytes carries the
// characters it spells in its comment.
#pragma once

// あなたは
inline constexpr char kYouWere[] =
    "\x82\xa0"
    "\x82\xc8"
    "\x82\xbd"
    "\x82\xcd";  // あなたは

// 個の寿司オブジェクトを破壊したところで死んでしまった!
inline constexpr char kObjectsDestroyed[] =
    "\x8c\xc2"
    "\x82\xcc"
    "\x8e\xf5"
    "\x8e\x69"
    "\x83\x49"
    "\x83\x75"  // 個の寿司オブ
    "\x83\x57"
    "\x83\x46"
    "\x83\x4e"
    "\x83\x67"
    "\x82\xf0"
    "\x94\x6a"  // ジェクトを破
    "\x89\xf3"
    "\x82\xb5"
    "\x82\xbd"
    "\x82\xc6"
    "\x82\xb1"
    "\x82\xeb"  // 壊したところ
    "\x82\xc5"
    "\x8e\x80"
    "\x82\xf1"
    "\x82\xc5"
    "\x82\xb5"
    "\x82\xdc"  // で死んでしま
    "\x82\xc1"
    "\x82\xbd"
    "\x21";  // った!

// 左クリックでタイトルに戻る
inline constexpr char kClickForTitle[] =
    "\x8d\xb6"
    "\x83\x4e"
    "\x83\x8a"
    "\x83\x62"
    "\x83\x4e"
    "\x82\xc5"  // 左クリックで
    "\x83\x5e"
    "\x83\x43"
    "\x83\x67"
    "\x83\x8b"
    "\x82\xc9"
    "\x96\xdf"   // タイトルに戻
    "\x82\xe9";  // る
