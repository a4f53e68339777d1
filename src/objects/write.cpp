// Attribute writing: one attribute from a Java value or primitive, or a
// whole template, sent to the module with C_SetAttributeValue.
//
// The attribute is tested and encoded before the handle chain is resolved,
// so an encoding error is raised even when the chain is broken.
#include "com_ostrel_pkcs11_nat_NativePKCS11Object.h"
#include "encoding.h"
#include "objects.h"

int setAttributes(JNIEnv* env, jobject object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  auto [list, session, handle] = objectOf(env, object);
  if (list == nullptr) return 0;

  CK_RV rv = list->C_SetAttributeValue(session, handle, attributes, count);
  if (raised(env, rv)) return {};
  return 1;
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_setAttributeValue(JNIEnv* env, jobject self,
                                                                                           jint type, jobject value) {
  // Sized by the value's class, encoded by the type's kind: the encoder
  // refuses every class but its kind's, so the value never outgrows the block.
  Scratch block(encodedSize(env, value));
  if (sizingFailed(env)) return;
  CK_ATTRIBUTE attribute = {ulongFromJint(type), block.data(), 0};
  if (!encodeAttribute(env, value, &attribute, block.size())) return;
  setAttributes(env, self, &attribute, 1);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_setAttributeValues(JNIEnv* env, jobject self,
                                                                                            jintArray types,
                                                                                            jobjectArray values) {
  TemplateBlock block(env, values);
  if (sizingFailed(env)) return;
  if (!block.build(env, types, values)) return;
  // The empty template of a null array goes to the module all the same.
  setAttributes(env, self, block.attributes(), block.count());
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_setBoolAttributeValue(JNIEnv* env,
                                                                                               jobject self,
                                                                                               jint type,
                                                                                               jboolean value) {
  CK_ATTRIBUTE_TYPE attributeType = ulongFromJint(type);
  if (attributeValueKind(attributeType) != VALUE_BOOL) {
    refuse(env, CKR_ATTRIBUTE_TYPE_INVALID);
    return;
  }
  CK_BBOOL byte = bboolFromJboolean(value);
  CK_ATTRIBUTE attribute = {attributeType, &byte, sizeof byte};
  setAttributes(env, self, &attribute, 1);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_setIntAttributeValue(JNIEnv* env,
                                                                                              jobject self, jint type,
                                                                                              jint value) {
  CK_ATTRIBUTE_TYPE attributeType = ulongFromJint(type);
  if (attributeValueKind(attributeType) != VALUE_INT) {
    refuse(env, CKR_ATTRIBUTE_TYPE_INVALID);
    return;
  }
  // A whole CK_ULONG: the int's 32 bits, zero-extended.
  CK_ULONG number = ulongFromJint(value);
  CK_ATTRIBUTE attribute = {attributeType, &number, sizeof number};
  setAttributes(env, self, &attribute, 1);
}
