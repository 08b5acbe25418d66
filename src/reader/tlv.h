// The two searches in a card's answers that every context offers to its card type.
//
// Both take the room at `value` in `length`, and leave the length of what they found there. They fail on a
// value that does not fit, and on data that is malformed before the entry is reached.
#pragma once

#include <windows.h>

// In a run of entries {tag, length, value} with one byte for the tag and one for the length.
BOOL scard_simple_tlv_find(BYTE tag, DWORD& length, BYTE* value, DWORD available, const BYTE* data);

// In such a run behind the head of a BER template, whose identifier must have the given top three and low
// five bits and whose length must be in the short form.
BOOL scard_ber_tlv_find(BYTE class_and_form, BYTE tag_number, BYTE inner_tag, DWORD& length, BYTE* value,
                        DWORD available, const BYTE* data);
