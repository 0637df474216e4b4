#include "drivers/gatewaylink/getter.h"

#include "drivers/gatewaylink/controller_login.h"

bool cGetter::Event_AuthenticationRequired(const std::string& /*realm*/, const rt::HttpHeaders& /*headers*/,
                                           std::string& name, std::string& password) {
  return vera::AnswerControllerLogin(name, password);
}
