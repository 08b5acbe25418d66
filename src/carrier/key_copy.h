// One copy of a container's first key K: a primary file and a masks file, each useless without the other.
//
//   primary:  E_M(K + H), MAC_M(K)     H is the hash of the password, added word by word
//   masks:    M, S, MAC_M(S)           M and the front of S are a state of the generator
#pragma once

#include "carrier/stored.h"

struct CopyFiles {
  KeyFileIndex primary;
  KeyFileIndex masks;
};
constexpr CopyFiles FIRST_COPY = {PRIMARY_FILE, MASKS_FILE};
constexpr CopyFiles SECOND_COPY = {PRIMARY2_FILE, MASKS2_FILE};

// The length of both files together as this system first writes them.
constexpr DWORD USUAL_COPY_SIZE = 102;

struct KeyCopy {
  OwnedSecret key;
  CopyRecords records;
  SecretBlock seed;  // RANDOM_STATE_SIZE bytes
};

// Advances the offset over as much as it could make out. A MAC that does not match is NTE_BAD_KEY_STATE.
bool car_pair_read(const Carrier& carrier, const ContainerCrypto& crypto, CopyFiles files, DWORD& offset,
                   KeyCopy& copy);

struct EncodedCopy {
  GeneralBlock primary;
  SecretBlock masks;

  DWORD size() const { return static_cast<DWORD>(primary.size() + masks.size()); }
};

// Under a new mask and seed, for which the generator is stirred. Records that are missing are made.
bool car_pair_build(const ContainerCrypto& crypto, const MaskedSecret& key, CopyRecords& records,
                    EncodedCopy& copy);
bool car_pair_write(const Carrier& carrier, CopyFiles files, DWORD offset, const EncodedCopy& copy);
