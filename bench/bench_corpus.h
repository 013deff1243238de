// Deterministic benchmark corpora: documentation-like English text,
// machine-code-like binary and random bytes. Same seed, same bytes, on any
// machine, so that figures from different runs compare.
#pragma once
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using BenchBytes = std::vector<uint8_t>;

namespace bench {

// Builds one pronounceable made-up word from onset, vowel and coda parts plus an ending, with each
// part picked by the next draw from the caller's generator. Since the generator is shared, one
// draw more or less here shifts what the calling corpus produces afterwards. The vowel lists hold
// no empty string, so the word has at least one letter, which the capitalising of a sentence's
// first letter relies on.
inline std::string MakeWord(std::mt19937& rng) {
    static const char* const kOnsets[] = {"",  "b", "c", "d", "f",  "g",  "h",  "l",  "m",  "n",  "p", "r",
                                          "s", "t", "v", "w", "st", "th", "ch", "pr", "tr", "sh", "cl"};
    static const char* const kVowels[] = {"a", "e", "i", "o", "u", "ea", "io", "ou", "ai", "e", "a"};
    // Repeated entries act as weights: two blanks among twelve leave one syllable in six without a
    // coda.
    static const char* const kCodas[] = {"", "", "n", "r", "s", "t", "l", "nd", "ng", "st", "ct", "m"};
    // One to three syllables, and in one case out of five one more, so four at most.
    int syllables = 1 + static_cast<int>(rng() % 3) + (rng() % 5 == 0);
    std::string w;
    for (int i = 0; i < syllables; ++i) {
        w += kOnsets[rng() % (sizeof kOnsets / sizeof kOnsets[0])];
        w += kVowels[rng() % (sizeof kVowels / sizeof kVowels[0])];
        w += kCodas[rng() % (sizeof kCodas / sizeof kCodas[0])];
    }
    // Three blanks among nine leave a third of the words without an ending.
    static const char* const kEndings[] = {"", "", "", "s", "ed", "ing", "ion", "ly", "er"};
    w += kEndings[rng() % (sizeof kEndings / sizeof kEndings[0])];
    return w;
}

// Paragraphs of sentences over a Zipf-ranked vocabulary, wrapped at 72
// columns, with headings, option lists and phrases that recur as they do
// in manuals.
inline BenchBytes DocumentationText(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    static const char* const kCommon[] = {
        "the",   "of",     "and",  "to",      "a",     "in",   "is",   "that", "for",  "it",   "as", "with",
        "be",    "on",     "not",  "this",    "by",    "are",  "or",   "file", "can",  "you",  "an", "if",
        "which", "option", "from", "default", "value", "when", "will", "set",  "each", "used", "see"};
    // The common words go in first because the position in `words` is the rank: these 35 get the
    // highest weights, and the invented ones fill the ranks up to 4000.
    for (const char* w : kCommon) words.push_back(w);
    while (words.size() < 4000) words.push_back(MakeWord(rng));
    std::vector<double> weights;
    // The weight falls with rank: 1/2.5 = 0.4 for "the" at rank 0, 1/3.5 = 0.29 for "of", and
    // 1/4001.5 for the last word, so "the" is drawn about 1600 times as often as that one.
    for (size_t r = 0; r < words.size(); ++r) weights.push_back(1.0 / (double(r) + 2.5));
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());

    // Fixed runs of three to seven words. Reusing them whole below gives a compressor longer
    // repeats than single words would.
    std::vector<std::string> phrases;
    for (int i = 0; i < 400; ++i) {
        std::string p;
        for (int n = 3 + static_cast<int>(rng() % 5); n > 0; --n)
            p += (p.empty() ? "" : " ") + words[pick(rng)];
        phrases.push_back(p);
    }

    std::string out;
    size_t column = 0;
    // Appends a word and keeps `column` equal to the length of the current line. At column 66 a
    // word of 5 letters still fits (66 + 5 + 1 = 72), while one of 6 goes to a new line. A phrase
    // arrives as a single word, so it is not split, and a long one may run past the margin.
    auto emitWord = [&](const std::string& w) {
        if (column + w.size() + 1 > 72) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += w;
        column += w.size();
    };
    // The size is tested between blocks only, so the text usually overshoots and is cut after the
    // loop. Out of twelve draws one gives a heading, one an option list and ten a paragraph. Each
    // block must leave `column` at 0 for the next.
    while (out.size() < size) {
        uint32_t kind = rng() % 12;
        if (kind == 0) {  // heading
            std::string h = words[pick(rng)] + " " + words[pick(rng)];
            for (auto& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out += "\n" + h + "\n\n";
            column = 0;
            continue;
        }
        if (kind == 1) {  // option list
            for (int n = 2 + static_cast<int>(rng() % 5); n > 0; --n) {
                std::string opt = "  --" + words[pick(rng)] + "-" + words[pick(rng)];
                if (rng() % 2) opt += "=" + std::to_string(rng() % 4096);
                // Pads the option to 28 characters, or adds a single space when it is already that
                // long: "  --file-set=17" has 15, so 13 spaces follow. These bytes bypass
                // emitWord, hence the column set by hand.
                out += opt + std::string(opt.size() < 28 ? 28 - opt.size() : 1, ' ');
                column = 28;
                for (int k = 4 + static_cast<int>(rng() % 8); k > 0; --k) emitWord(words[pick(rng)]);
                out += ".\n";
                column = 0;
            }
            out += '\n';
            continue;
        }
        for (int sentences = 3 + static_cast<int>(rng() % 5); sentences > 0; --sentences) {
            int length = 6 + static_cast<int>(rng() % 15);
            for (int i = 0; i < length; ++i) {
                // `length` counts picks, not words, as one pick in nine brings a whole phrase. `w`
                // is a copy, so the capital letter and the punctuation added below leave the
                // vocabulary as it was.
                std::string w = rng() % 9 == 0 ? phrases[rng() % phrases.size()] : words[pick(rng)];
                if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
                // Punctuation joins the word before it is emitted, so that the wrap counts it and
                // no line starts with it.
                if (i + 1 < length && rng() % 11 == 0) w += ",";
                if (i + 1 == length) w += rng() % 10 == 0 ? ":" : ".";
                emitWord(w);
            }
        }
        out += "\n\n";
        column = 0;
    }
    // Cuts to the exact size, even in mid-word.
    out.resize(size);
    return BenchBytes(out.begin(), out.end());
}

// Functions of x86-64-like instructions (prologues, moves with frame
// offsets, calls, branches, alignment padding) mixed with pointer tables,
// relocation records, symbol names and zero fill, as in a shared library.
inline BenchBytes MachineCode(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    BenchBytes out;
    // Appends the low n bytes of v, lowest first: le(0x1234, 4) gives 34 12 00 00. n must not
    // exceed 8.
    auto le = [&out](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i)
        names.push_back("_ZN" + MakeWord(rng) + std::to_string(i % 7) + MakeWord(rng) + "Ev");
    // Carried across sections: each pointer table goes on from where the last one stopped, and
    // relocation records point just past it.
    uint64_t address = 0x1000;
    while (out.size() < size) {
        // Out of 20 draws, 13 give a function, 2 each a pointer table, relocation records and
        // symbol names, and 1 a zero fill.
        uint32_t section = rng() % 20;
        if (section < 13) {  // a function
            const uint8_t prologue[] = {0x55, 0x48, 0x89, 0xE5, 0x41, 0x57,
                                        0x41, 0x56, 0x53, 0x48, 0x83, 0xEC};
            // Either the first 4 bytes alone (push rbp; mov rbp, rsp) or all 12, which also save
            // registers and end in a stack adjustment that still lacks its operand.
            out.insert(out.end(), prologue, prologue + (rng() % 2 ? 4 : sizeof prologue));
            // Only the long form ends in 0xEC, so this supplies the missing operand byte, 0 to 56
            // in steps of 8.
            if (out.back() == 0xEC) out.push_back(static_cast<uint8_t>((rng() % 8) * 8));
            for (int n = 5 + static_cast<int>(rng() % 40); n > 0; --n) {
                uint32_t reg = rng() % 8;
                switch (rng() % 9) {
                    case 0:
                    case 1:  // mov r64, [rbp - disp8]
                        out.push_back(0x48);
                        out.push_back(0x8B);
                        // The register number sits in bits 3 to 5 of this byte, hence the factor
                        // 8; the rest says [rbp + disp8]. Register 2 gives 0x55, which is rdx.
                        out.push_back(static_cast<uint8_t>(0x45 + reg * 8));
                        // A negative offset in two's complement: -8 is 0xF8 and -96, the farthest,
                        // is 0xA0.
                        out.push_back(static_cast<uint8_t>(0x100 - 8 * (1 + rng() % 12)));
                        break;
                    case 2:  // mov [rbp - disp8], r64
                        out.push_back(0x48);
                        out.push_back(0x89);
                        out.push_back(static_cast<uint8_t>(0x45 + reg * 8));
                        out.push_back(static_cast<uint8_t>(0x100 - 8 * (1 + rng() % 12)));
                        break;
                    case 3:  // call rel32
                        out.push_back(0xE8);
                        // The negated distance makes the call go backwards by less than 256 KiB. A
                        // distance of 1 is stored as FF FF FF FF.
                        le(static_cast<uint32_t>(-(int32_t)(rng() % 0x40000)), 4);
                        break;
                    case 4:  // lea rax, [rip + rel32]
                        out.push_back(0x48);
                        out.push_back(0x8D);
                        out.push_back(0x05);
                        le(rng() % 0x200000, 4);
                        break;
                    case 5:  // test / jcc rel8
                        out.push_back(0x85);
                        // Factor 9 puts the same number in both register fields: register 3 gives
                        // 0xDB, test ebx, ebx.
                        out.push_back(static_cast<uint8_t>(0xC0 + reg * 9));
                        out.push_back(static_cast<uint8_t>(0x74 + rng() % 2));
                        out.push_back(static_cast<uint8_t>(rng() % 0x40));
                        break;
                    case 6:  // mov r32, imm32
                        out.push_back(static_cast<uint8_t>(0xB8 + reg));
                        // Two immediates in three stay below 256 and so carry three zero bytes;
                        // the others use all 32 bits.
                        le(rng() % 3 ? rng() % 256 : rng(), 4);
                        break;
                    case 7:  // xor r32, r32
                        out.push_back(0x31);
                        out.push_back(static_cast<uint8_t>(0xC0 + reg * 9));
                        break;
                    default:  // add rsp / pop / mov rdi, rax
                        out.push_back(0x48);
                        out.push_back(0x89);
                        out.push_back(0xC7);
                }
            }
            const uint8_t epilogue[] = {0x48, 0x83, 0xC4, 0x08, 0x5B, 0x41, 0x5E, 0x41, 0x5F, 0x5D, 0xC3};
            // Takes all 11 bytes or just the last two (pop rbp; ret), whatever the prologue was,
            // as the code is never run. Padding then fills up to a multiple of 16: from a
            // remainder of 10 it writes three 0xCC and, from 13 on, three 0x90.
            out.insert(out.end(), epilogue + (rng() % 2 ? 9 : 0), epilogue + sizeof epilogue);
            while (out.size() % 16) out.push_back(out.size() % 16 > 12 ? 0x90 : 0xCC);
        } else if (section < 15) {  // pointer table
            for (int n = 8 + static_cast<int>(rng() % 64); n > 0; --n) {
                // Steps of 16 to 128 keep the addresses ascending and aligned, so neighbouring
                // entries differ in their low bytes only for the most part.
                address += 16 + (rng() % 8) * 16;
                le(address, 8);
            }
        } else if (section < 17) {  // relocation records
            // Each record takes 24 bytes: a location that rises by 8, a constant, and a value that
            // is zero in about one record out of three.
            uint64_t at = 0x200000 + (rng() % 0x1000) * 8;
            for (int n = 8 + static_cast<int>(rng() % 48); n > 0; --n) {
                at += 8;
                le(at, 8);
                le(8, 8);
                le(rng() % 3 ? address + (rng() % 256) * 16 : 0, 8);
            }
        } else if (section < 19) {  // symbol names
            for (int n = 4 + static_cast<int>(rng() % 24); n > 0; --n) {
                // Names come from the fixed pool of 600, so the same ones return in later
                // sections.
                const std::string& s = names[rng() % names.size()];
                out.insert(out.end(), s.begin(), s.end());
                out.push_back(0);
            }
        } else {
            out.insert(out.end(), 64 + rng() % 1024, 0);
        }
    }
    out.resize(size);
    return out;
}

// Spends one 32-bit draw per byte and keeps its low 8 bits, so with one seed a shorter corpus is
// the beginning of a longer one.
inline BenchBytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    BenchBytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

}  // namespace bench
