// The record reader: a field read as a view agrees with the copying reader,
// notes survive their encoding, and a record built from values reads back as
// those values.
#include "FuzzCheck.h"

#include "register/search/Matching.h"
#include "register/record/Record.h"

// Fields first .. first+count-1, read a byte at a time.
static std::string slowFields(std::string_view text, int first, int count, char separator)
{
    std::string result;
    int f = 1;
    for (char c : text) {
        if (f >= first && f <= first + count - 1)
            result.push_back(c);
        if (c == separator)
            ++f;
        if (f > first + count - 1)
            break;
    }
    if (!result.empty())
        result.pop_back();
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const char separator = in.flag() ? '^' : static_cast<char>(in.byte());
    const std::string_view text = in.rest();

    for (int first = -1; first <= 6; ++first)
        for (int count = -1; count <= 3; ++count)
            FUZZ_CHECK(ExtractFields(text, first, count, separator) == slowFields(text, first, count, separator));
    for (int n = 0; n <= 8; ++n)
        FUZZ_CHECK(FieldView(text, n, separator) == (n < 1 ? std::string() : ExtractFields(text, n, 1, separator)));

    // Notes without the two bytes that stand for line breaks come back whole;
    // the encoded form holds no line break.
    std::string notes(text);
    std::erase_if(notes, [](char c) { return c == '\x09' || c == '\x0C'; });
    const std::string encoded = EncodeNotes(notes);
    FUZZ_CHECK(encoded.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(DecodeNotes(encoded) == notes);

    // Values free of the separators that frame them read back unchanged.
    FuzzInput values(data, size);
    auto clean = [](std::string s, std::string_view banned) {
        std::erase_if(s, [&](char c) { return banned.find(c) != std::string_view::npos; });
        return s;
    };
    RecordValues v;
    v.type = clean(values.text(), "^");
    v.link = clean(values.text(), "^");
    v.path = clean(values.text(), "^");
    v.office = clean(values.text(), "^|");
    v.unit = clean(values.text(), "^");
    v.notes = clean(values.text(), std::string_view("^\x09\x0C", 3));
    const std::string line = BuildRecordLine(v);
    FUZZ_CHECK(ReadRecordLine(line) == v);
    for (int n = 1; n <= 3; ++n)
        HopText(text, n); // any bytes: no fault
    return 0;
}
