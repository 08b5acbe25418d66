// The numbers of kcmedia.dll's resources. The text of a status is the string of that number.
#pragma once

#define PASSWORD_DIALOG 100
#define PASSWORD_PROMPT_CONTROL 101
#define PASSWORD_EDIT_CONTROL 102
#define PASSWORD_WRONG_CONTROL 103
#define PASSWORD_LABEL_CONTROL 104

#define PIN_LABEL_STRING 100
