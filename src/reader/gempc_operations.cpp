// The operations that know which reader this is: setting the plug-in up and taking it down, and the ports.
#include "reader/gempc_transport.h"
#include "reader/operations.h"
#include "support/kcsupport.h"

namespace {

// The last is asked first.
constexpr CardTypeDetector OWN_DETECTORS[] = {mpcosemv_is, ric_is};

KcStatus create_context(DetectorEntry*& detectors, void* info_block) {
  for (const CardTypeDetector detector : OWN_DETECTORS) {
    if (const KcStatus status = scard_detector_add(detectors, detector, nullptr)) return status;
  }
  return scard_context_create(info_block, sizeof(ReaderContext), GEMPC_TRANSPORT, detectors);
}

void take_down(DetectorEntry*& detectors) {
  scard_detectors_free(detectors);
  extlib_kcsupport_unload();
  gempc_driver_unload();
}

}  // namespace

KcStatus gempc_op_init(ReaderContext* /*unused*/, void* info_block) {
  if (extlib_kcsupport_load() != KC_OK) return KC_E_NO_LIBRARY;
  if (!gempc_driver_load()) {
    extlib_kcsupport_unload();
    return KC_E_NO_DRIVER;
  }
  DetectorEntry* detectors = nullptr;
  const KcStatus status = create_context(detectors, info_block);
  if (status != KC_OK) take_down(detectors);
  return status;
}

// A context without detectors has had its DONE; another would unload the driver under somebody else.
KcStatus gempc_op_done(ReaderContext* context, ReaderEmptyInfo& /*info*/) {
  if (context && context->detectors) take_down(context->detectors);
  return KC_OK;
}

KcStatus gempc_op_port_test(ReaderPortInfo& info) {
  WORD channel = 0;
  const KcStatus status = gempc_channel_open(channel, info.port);
  if (status == KC_OK) gempc_channel_close(channel);
  return status;
}

KcStatus gempc_op_port_get(ReaderContext& context, ReaderPortInfo& info) {
  if (context.port == 0) return KC_E_INVALID_PARAMETER;
  info.port = context.port;
  return KC_OK;
}
