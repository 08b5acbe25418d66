#include "reader/detectors.h"

#include <array>
#include <new>
#include <utility>

#include "support/kcsupport.h"
#include "support/text.h"

namespace {

constexpr char CARRIER_TYPES_SECTION[] = R"(\CONFIG\KeyCarriers\)";
constexpr std::string_view SMART_CARD_TYPE = "SCARD";

using Text = std::array<char, MAX_PATH>;

void close_search(KcSearch* search) { support_registry_search_close(&search); }

bool read_carrier_value(const char* carrier, const char* name, Text& value) {
  Text path;
  DWORD length = 0;
  return text_format(path, "%s%s\\%s", CARRIER_TYPES_SECTION, carrier, name) &&
         support_registry_get_string(path.data(), &length, nullptr) == KC_OK && length < value.size() &&
         support_registry_get_string(path.data(), &length, value.data()) == KC_OK;
}

KcStatus add_carrier_type(DetectorEntry*& list, const char* carrier) {
  Text type;
  Text file_name;
  Text export_name;
  if (!read_carrier_value(carrier, "TYPE", type) || type.data() != SMART_CARD_TYPE) return KC_OK;
  if (!read_carrier_value(carrier, "DLL", file_name) || !text_format(export_name, "%s_is", carrier)) {
    return KC_OK;
  }

  Library module = extlib_load_app_path(file_name.data(), EXTLIB_BARE_NAME_FALLBACK);
  CardTypeDetector detector = nullptr;
  if (!module || !extlib_bind(module.get(), _strlwr(export_name.data()), detector)) return KC_OK;
  return scard_detector_add(list, detector, std::move(module));
}

}  // namespace

KcStatus scard_detector_add(DetectorEntry*& list, CardTypeDetector detector, Library module) {
  for (const DetectorEntry* entry = list; entry; entry = entry->next) {
    if (entry->detector == detector) return KC_OK;
  }
  auto* head = new (std::nothrow) DetectorEntry{detector, nullptr, list};
  if (!head) return KC_E_NO_MEMORY;
  head->module = module.release();
  list = head;
  return KC_OK;
}

void scard_detectors_free(DetectorEntry*& list) {
  while (list) {
    if (list->module) FreeLibrary(list->module);
    delete std::exchange(list, list->next);
  }
}

KcStatus scard_detectors_scan(DetectorEntry*& list) {
  KcSearch* search = nullptr;
  KcStatus status = support_registry_search_open(CARRIER_TYPES_SECTION, &search);
  const Owned<KcSearch, close_search> search_owner(search);
  Text carrier;
  while (status == KC_OK) {
    status = support_registry_get_section(search, static_cast<DWORD>(carrier.size()), carrier.data());
    if (status == KC_OK) status = add_carrier_type(list, carrier.data());
  }
  return status == KC_E_NO_SECTION ? KC_OK : status;
}

KcStatus scard_identify(ReaderContext& context, const DetectorEntry* list, DWORD historical_offset, Bytes atr,
                        CardTypeDescriptor*& type) {
  const auto atr_length = static_cast<DWORD>(atr.size());
  for (const DetectorEntry* entry = list; entry; entry = entry->next) {
    if (entry->detector(&context, type, historical_offset, atr_length, atr.data()) == KC_OK) return KC_OK;
  }
  return KC_E_INVALID_MEDIA;
}
