/*
 * Walks the interfaces of the active configuration until the number matches, then notes one
 * interrupt endpoint address per direction; whatever is not found stays 0.
 */
#include "cdrivers/common/usb_endpoints.h"

#include <memory>

namespace {

struct ConfigDeleter {
  void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};

}  // namespace

UsbEndpoints FindInterruptEndpoints(libusb_device* device, int interfaceNumber) {
  UsbEndpoints endpoints;
  libusb_config_descriptor* raw = nullptr;
  if (libusb_get_active_config_descriptor(device, &raw) != 0 || raw == nullptr) return endpoints;
  // Frees libusb's descriptor on return; the result holds only copied address bytes, so nothing
  // points into it afterwards.
  const std::unique_ptr<libusb_config_descriptor, ConfigDeleter> config(raw);
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    if (interface.num_altsetting < 1) continue;
    const libusb_interface_descriptor& setting = interface.altsetting[0];
    if (setting.bInterfaceNumber != interfaceNumber) continue;
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
      if ((endpoint.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_INTERRUPT) continue;
      const bool isIn = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
      std::uint8_t& slot = isIn ? endpoints.in : endpoints.out;
      // Zero means still empty, so the first match wins: with interrupt endpoints 0x81 and 0x82,
      // `in` stays 0x81.
      if (slot == 0) slot = endpoint.bEndpointAddress;
    }
  }
  return endpoints;
}
