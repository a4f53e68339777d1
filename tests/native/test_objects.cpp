// Objects and keys: creating, finding, copying, sizing and destroying
// objects; generating, wrapping, unwrapping and deriving keys. The recording
// mock shows what reaches the module and in which order the steps run.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bridge.h"
#include "jvm.h"

namespace {

// The mechanisms are chosen by the parameter they take, since the tests need one without any, one
// with a big integer and one with a vector that is written back. They are jint because they travel
// through Java methods.
constexpr jint kDesKeyGen = 0x120;    // CKM_DES_KEY_GEN: no parameter
constexpr jint kRsaKeyPairGen = 0x0;  // CKM_RSA_PKCS_KEY_PAIR_GEN
constexpr jint kRsaPkcs = 0x1;        // CKM_RSA_PKCS
constexpr jint kDhDerive = 0x21;      // CKM_DH_PKCS_DERIVE: a big integer
constexpr jint kPbeDes3 = 0x3A8;      // CKM_PBE_SHA1_DES3_EDE_CBC
// Its top bit makes it negative in Java. The bridge has no parameter encoding for it and answers
// "unknown mechanism type!", which the order tests use as a fault.
constexpr jint kVendorMechanism = static_cast<jint>(0x80000001u);
// In the native type, unlike the mechanisms above, because it is compared with the attribute type
// the mock recorded.
constexpr CK_ATTRIBUTE_TYPE kModulusBits = 0x121;  // CKA_MODULUS_BITS

#define OBJ "Lcom/ostrel/pkcs11/nat/NativePKCS11Object;"
#define TEMPLATE "[I[Ljava/lang/Object;"

// Every call is followed by a check, as JNI asks; the exception stays
// pending for the test to take.
template <typename T>
T checked(T result) {
  // The JNI call is the argument, so it has already run when this check is made. After a throw,
  // result is the null or zero that the call returned.
  jenv()->ExceptionCheck();
  return result;
}

// The native methods, called through the Java classes.
jobject createObject(jobject session, jobject types, jobject values) {
  // The macros are string literals so that they join into one JNI signature: here
  // "([I[Ljava/lang/Object;)" followed by the object class. The int array holds the attribute
  // types and the object array their values, paired by index.
  return checked(
      jenv()->CallObjectMethod(session, methodOf(session, "createObject", "(" TEMPLATE ")" OBJ), types, values));
}
void findObjectsInit(jobject session, jobject types, jobject values) {
  // A void call has no result to pass through checked(), so the check stands on its own line.
  jenv()->CallVoidMethod(session, methodOf(session, "findObjectsInit", "(" TEMPLATE ")V"), types, values);
  jenv()->ExceptionCheck();
}
jobject findObject(jobject session) {
  // Null means either that the search is over or that the call failed. Only the pending exception
  // tells the two apart.
  return checked(jenv()->CallObjectMethod(session, methodOf(session, "findObject", "()" OBJ)));
}
void findObjectsFinal(jobject session) {
  jenv()->CallVoidMethod(session, methodOf(session, "findObjectsFinal", "()V"));
  jenv()->ExceptionCheck();
}
jobject copyObject(jobject object, jobject types, jobject values) {
  // The method is called on the object, not on a session: the copy's session is taken from the
  // object itself.
  return checked(jenv()->CallObjectMethod(object, methodOf(object, "copy", "(" TEMPLATE ")" OBJ), types, values));
}
void destroyObject(jobject object) {
  jenv()->CallVoidMethod(object, methodOf(object, "destroy", "()V"));
  jenv()->ExceptionCheck();
}
jint objectSize(jobject object) {
  return checked(jenv()->CallIntMethod(object, methodOf(object, "size", "()I")));
}
void setAttributeValues(jobject object, jobject types, jobject values) {
  jenv()->CallVoidMethod(object, methodOf(object, "setAttributeValues", "(" TEMPLATE ")V"), types, values);
  jenv()->ExceptionCheck();
}
jobject generateKey(jobject session, jint mechanism, jobject parameter, jobject types, jobject values) {
  return checked(jenv()->CallObjectMethod(session,
                                          methodOf(session, "generateKey", "(ILjava/lang/Object;" TEMPLATE ")" OBJ),
                                          mechanism, parameter, types, values));
}
jobjectArray generateKeyPair(jobject session, jint mechanism, jobject parameter, jobject publicTypes,
                             jobject publicValues, jobject privateTypes, jobject privateValues) {
  // The templates go in as public, then private, but the array comes back with the private key
  // first. The cast sits inside checked() so that the result keeps its array type.
  return checked(static_cast<jobjectArray>(jenv()->CallObjectMethod(
      session,
      methodOf(session, "generateKeyPair",
               "(ILjava/lang/Object;" TEMPLATE TEMPLATE ")[Lcom/ostrel/pkcs11/PKCS11Object;"),
      mechanism, parameter, publicTypes, publicValues, privateTypes, privateValues)));
}
jint wrapKey(jobject session, jint mechanism, jobject parameter, jobject wrappingKey, jobject key, jobject out,
             jint outOff) {
  // The wrapping key comes before the key to be wrapped. Both have the same type, so a mix-up
  // would compile and show only in the recorded handles.
  return checked(jenv()->CallIntMethod(session, methodOf(session, "wrapKey", "(ILjava/lang/Object;" OBJ OBJ "[BI)I"),
                                       mechanism, parameter, wrappingKey, key, out, outOff));
}
jobject unwrapKey(jobject session, jint mechanism, jobject parameter, jobject unwrappingKey, jobject wrapped,
                  jint off, jint len, jobject types, jobject values) {
  // off and len choose the part of the wrapped array that goes to the module.
  return checked(jenv()->CallObjectMethod(
      session, methodOf(session, "unwrapKey", "(ILjava/lang/Object;" OBJ "[BII" TEMPLATE ")" OBJ), mechanism,
      parameter, unwrappingKey, wrapped, off, len, types, values));
}
jobject deriveKey(jobject session, jint mechanism, jobject parameter, jobject baseKey, jobject types,
                  jobject values) {
  return checked(jenv()->CallObjectMethod(session,
                                          methodOf(session, "deriveKey", "(ILjava/lang/Object;" OBJ TEMPLATE ")" OBJ),
                                          mechanism, parameter, baseKey, types, values));
}

jobject sessionOf(jobject object) {
  return objectField(object, "session", "Lcom/ostrel/pkcs11/nat/NativePKCS11Session;");
}

Bytes ulongBytes(CK_ULONG value) {
  // The bytes have the width and byte order of this machine's CK_ULONG, as the module reads a
  // numeric attribute. On a 64-bit little-endian machine, 4 becomes 04 and seven zero bytes.
  Bytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

Bytes text(const char* s) {
  // The terminating NUL is left out, because text attributes are sent by length.
  return Bytes(s, s + std::strlen(s));
}

// The fixture provides a working handle chain, three key objects and a second chain that breaks
// above its session. With these a test can put a fault at a chosen stage and use moduleCalls() to
// prove that the module was not reached.
class Objects : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Slot 1, session 2, object 3: the handles that appear in the recorded arguments below.
    chain = mockChain(1, 2, 3);
    key = newNativeObject(chain.session, 7);
    otherKey = newNativeObject(chain.session, 8);
    // A real Java object whose handle is 0, unlike a null reference. The key methods treat the two
    // differently.
    noKey = newNativeObject(chain.session, 0);
    broken = newSession(nullptr, 2);  // its chain ends at a null slot
    brokenObject = newNativeObject(broken, 3);
    mock().calls.clear();  // binding's own calls
  }
  // A template the encoder takes: {CKA_TOKEN: false}.
  jintArray tokenTypes() { return jints({static_cast<jint>(CKA_TOKEN)}); }
  jobjectArray tokenValues() { return jobjects({jboxBool(false)}); }
  // Two types, three values: refused by the template building.
  jintArray badTypes() { return jints({static_cast<jint>(CKA_TOKEN), static_cast<jint>(CKA_LABEL)}); }
  // With two types against three values the arrays cannot be paired, which gives
  // CKR_TEMPLATE_INCONSISTENT.
  jobjectArray badValues() { return jobjects({jboxBool(true), jstr("a"), jboxInt(1)}); }
  // Adds up the recorded calls of all functions, so 0 also rules out a call to some function the
  // test did not think of. It counts from the clear in SetUp or the latest mock_reset().
  size_t moduleCalls() {
    size_t n = 0;
    for (const auto& entry : mock().calls) n += entry.second.size();
    return n;
  }

  MockChain chain{};
  jobject key = nullptr, otherKey = nullptr, noKey = nullptr, broken = nullptr, brokenObject = nullptr;
};

TEST_F(Objects, CreateObjectSendsTheEncodedTemplateAndWrapsTheHandleInTheCallingSession) {
  // Five pairs go in and three come out: the pair with type -1 and the CKA_VALUE pair with a null
  // value are dropped. CKA_LABEL, which stood fourth, must move up to the third place with its own
  // value.
  jobject created = createObject(chain.session,
                                 jints({static_cast<jint>(CKA_CLASS), static_cast<jint>(CKA_TOKEN), -1,
                                        static_cast<jint>(CKA_LABEL), static_cast<jint>(CKA_VALUE)}),
                                 jobjects({jboxInt(4), jboxBool(true), jboxInt(9), jstr("ab"), nullptr}));
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, created);
  // 100 is the handle the mock gives to a new object unless a test sets newObject.
  EXPECT_EQ(100, intField(created, "objectID"));
  EXPECT_TRUE(env->IsSameObject(chain.session, sessionOf(created)));

  const MockCall& call = mockLastCall("C_CreateObject");
  EXPECT_EQ(2u, call.ulongs[0]);
  const MockTemplate& t = call.templates[0];
  ASSERT_FALSE(t.null);
  ASSERT_EQ(3u, t.count);  // the type -1 and the null value are skipped
  EXPECT_EQ(CKA_CLASS, t.entries[0].type);
  // A CKA_CLASS value is encoded in the width of a CK_ULONG, not in the 4 bytes of the Java int it
  // came from.
  EXPECT_EQ(ulongBytes(4), t.entries[0].value);
  EXPECT_EQ(CKA_TOKEN, t.entries[1].type);
  EXPECT_EQ(Bytes({1}), t.entries[1].value);
  EXPECT_EQ(CKA_LABEL, t.entries[2].type);
  EXPECT_EQ(text("ab"), t.entries[2].value);
}

TEST_F(Objects, NullTemplateArraysReachTheModuleAsNullAndZero) {
  struct Case {
    const char* name;
    const char* function;
    // C_GenerateKeyPair records two templates, the public one at 0 and the private one at 1. The
    // other functions have only index 0.
    int templateIndex;
    std::function<void(jobject types, jobject values)> call;
  };
  jobject session = chain.session, object = chain.object;
  const Case cases[] = {
      {"createObject", "C_CreateObject", 0, [&](jobject t, jobject v) { createObject(session, t, v); }},
      {"findObjectsInit", "C_FindObjectsInit", 0, [&](jobject t, jobject v) { findObjectsInit(session, t, v); }},
      {"copy", "C_CopyObject", 0, [&](jobject t, jobject v) { copyObject(object, t, v); }},
      {"setAttributeValues", "C_SetAttributeValue", 0,
       [&](jobject t, jobject v) { setAttributeValues(object, t, v); }},
      {"generateKey", "C_GenerateKey", 0,
       [&](jobject t, jobject v) { generateKey(session, kDesKeyGen, nullptr, t, v); }},
      {"unwrapKey", "C_UnwrapKey", 0,
       [&](jobject t, jobject v) {
         // The key and the window are valid, since a fault in either would end the call before the
         // module and leave no template to look at.
         unwrapKey(session, kRsaPkcs, nullptr, key, jbytes({1, 2}), 0, 2, t, v);
       }},
      {"deriveKey", "C_DeriveKey", 0,
       [&](jobject t, jobject v) { deriveKey(session, kDhDerive, jbigInteger("5"), key, t, v); }},
      {"generateKeyPair public", "C_GenerateKeyPair", 0,
       [&](jobject t, jobject v) {
         generateKeyPair(session, kRsaKeyPairGen, nullptr, t, v, tokenTypes(), tokenValues());
       }},
      {"generateKeyPair private", "C_GenerateKeyPair", 1,
       [&](jobject t, jobject v) {
         generateKeyPair(session, kRsaKeyPairGen, nullptr, tokenTypes(), tokenValues(), t, v);
       }},
  };
  for (const Case& c : cases) {
    struct Arrays {
      const char* which;
      jobject types, values;
    };
    // One missing array is enough: types without values, or values without types, count as no
    // template and raise no error about unequal lengths.
    const Arrays variants[] = {{"null types", nullptr, tokenValues()},
                               {"null values", tokenTypes(), nullptr},
                               {"both null", nullptr, nullptr}};
    for (const Arrays& a : variants) {
      SCOPED_TRACE(std::string(c.name) + ", " + a.which);
      mock_reset();
      c.call(a.types, a.values);
      EXPECT_NOTHING_RAISED();
      ASSERT_EQ(1u, mockCallCount(c.function));
      const MockCall& call = mockLastCall(c.function);
      EXPECT_TRUE(call.templates[c.templateIndex].null);
      EXPECT_EQ(0u, call.templates[c.templateIndex].count);
      // rfind() with position 0 matches only at the start, so this selects both generateKeyPair
      // rows.
      if (std::string(c.name).rfind("generateKeyPair", 0) == 0) {
        // The other template of the pair is still built.
        EXPECT_EQ(1u, call.templates[1 - c.templateIndex].count);
      }
    }
  }
}

TEST_F(Objects, TemplateErrorsComeBeforeTheHandleChainAndTheChainBeforeTheModule) {
  struct Case {
    const char* name;
    std::function<void(jobject types, jobject values)> call;  // on the broken chain
  };
  const Case cases[] = {
      {"createObject", [&](jobject t, jobject v) { EXPECT_EQ(nullptr, createObject(broken, t, v)); }},
      {"findObjectsInit", [&](jobject t, jobject v) { findObjectsInit(broken, t, v); }},
      {"copy", [&](jobject t, jobject v) { EXPECT_EQ(nullptr, copyObject(brokenObject, t, v)); }},
      {"setAttributeValues", [&](jobject t, jobject v) { setAttributeValues(brokenObject, t, v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both faults are present at once, and the template error wins, so the template is built
    // first. With a good template the same call gets as far as the broken chain. The key methods
    // in the next test work the other way round.
    c.call(badTypes(), badValues());
    EXPECT_RAISED_CODE(CKR_TEMPLATE_INCONSISTENT);
    c.call(tokenTypes(), tokenValues());
    EXPECT_RAISED_MESSAGE("obj is null");
    EXPECT_EQ(0u, moduleCalls());
  }
}

TEST_F(Objects, KeyMethodsResolveTheChainBeforeEncodingTheMechanismOrTemplates) {
  struct Case {
    const char* name;
    // wrapKey takes no template, so its row skips the last step below.
    bool hasTemplate;
    std::function<void(jobject session, jint mechanism, jobject parameter, jobject types, jobject values)> call;
  };
  const Case cases[] = {
      {"generateKey", true,
       [&](jobject s, jint m, jobject p, jobject t, jobject v) { EXPECT_EQ(nullptr, generateKey(s, m, p, t, v)); }},
      {"generateKeyPair", true,
       [&](jobject s, jint m, jobject p, jobject t, jobject v) {
         // The same arrays serve as public and private template, so both are inconsistent.
         EXPECT_EQ(nullptr, generateKeyPair(s, m, p, t, v, t, v));
       }},
      {"wrapKey", false,
       [&](jobject s, jint m, jobject p, jobject, jobject) {
         EXPECT_EQ(0, wrapKey(s, m, p, key, otherKey, jbytesOfLength(8), 0));
       }},
      {"unwrapKey", true,
       [&](jobject s, jint m, jobject p, jobject t, jobject v) {
         EXPECT_EQ(nullptr, unwrapKey(s, m, p, key, jbytes({1}), 0, 1, t, v));
       }},
      {"deriveKey", true,
       [&](jobject s, jint m, jobject p, jobject t, jobject v) {
         EXPECT_EQ(nullptr, deriveKey(s, m, p, key, t, v));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The calls begin with every fault in place and mend one at a time: chain, mechanism type,
    // parameter, template. The error that shows up at each step proves the order of the checks.
    // Moving the encoding ahead of the chain lookup would change the first message.
    c.call(broken, kVendorMechanism, nullptr, badTypes(), badValues());
    EXPECT_RAISED_MESSAGE("obj is null");
    c.call(chain.session, kVendorMechanism, nullptr, badTypes(), badValues());
    EXPECT_RAISED_MESSAGE("unknown mechanism type!");
    c.call(chain.session, kDesKeyGen, jbytes({1}), badTypes(), badValues());  // takes no parameter
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    if (c.hasTemplate) {
      c.call(chain.session, kDesKeyGen, nullptr, badTypes(), badValues());
      EXPECT_RAISED_CODE(CKR_TEMPLATE_INCONSISTENT);
    }
    // No mock_reset() runs in the loop, so this also covers the rows already done.
    EXPECT_EQ(0u, moduleCalls());
  }
}

TEST_F(Objects, AValueWhoseSizeCannotBeHadEndsTheCallWithTheVmsError) {
  // bitLength() throws while the blocks are sized: nothing else may run.
  jclass unsizableClass = jclassOf("com/ostrel/pkcs11/testfixtures/ObjectsUnsizableBigInteger");
  // The class comes from the Java test fixtures. It works as a big integer until its size is asked
  // for, so the failure strikes while a parameter or template is being encoded.
  jobject unsizable = env->NewObject(unsizableClass, methodOf(unsizableClass, "<init>", "()V"));
  jintArray modulus = jints({static_cast<jint>(CKA_MODULUS)});
  jobjectArray values = jobjects({unsizable});
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  jobject s = chain.session;
  // kDhDerive takes a big integer as its parameter, so the faulty value can enter there as well as
  // through CKA_MODULUS in a template. wrapKey has no template and can be reached only through the
  // parameter.
  const Case cases[] = {
      {"createObject", [&] { EXPECT_EQ(nullptr, createObject(s, modulus, values)); }},
      {"findObjectsInit", [&] { findObjectsInit(s, modulus, values); }},
      {"copy", [&] { EXPECT_EQ(nullptr, copyObject(chain.object, modulus, values)); }},
      {"setAttributeValues", [&] { setAttributeValues(chain.object, modulus, values); }},
      {"generateKey (parameter)",
       [&] { EXPECT_EQ(nullptr, generateKey(s, kDhDerive, unsizable, nullptr, nullptr)); }},
      {"generateKey (template)", [&] { EXPECT_EQ(nullptr, generateKey(s, kDesKeyGen, nullptr, modulus, values)); }},
      {"generateKeyPair (private template)",
       [&] { EXPECT_EQ(nullptr, generateKeyPair(s, kRsaKeyPairGen, nullptr, nullptr, nullptr, modulus, values)); }},
      {"wrapKey", [&] { EXPECT_EQ(0, wrapKey(s, kDhDerive, unsizable, key, otherKey, jbytesOfLength(8), 0)); }},
      {"unwrapKey",
       [&] { EXPECT_EQ(nullptr, unwrapKey(s, kRsaPkcs, nullptr, key, jbytes({1}), 0, 1, modulus, values)); }},
      {"deriveKey", [&] { EXPECT_EQ(nullptr, deriveKey(s, kDhDerive, unsizable, key, nullptr, nullptr)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    // The error raised by the VM must arrive as it is, not replaced by a PKCS#11 exception.
    EXPECT_RAISED_VM_ERROR();
  }
  EXPECT_EQ(0u, moduleCalls());
}

TEST_F(Objects, EveryModuleAnswerButOkIsRaisedWithItsCodeAndANeutralResult) {
  struct Case {
    const char* function;
    // The void methods have no result to judge and return true. For them the raised code is the
    // whole check.
    std::function<bool()> call;  // true when the result is the neutral one
  };
  jobject s = chain.session, o = chain.object;
  const Case cases[] = {
      {"C_CreateObject", [&] { return createObject(s, nullptr, nullptr) == nullptr; }},
      {"C_FindObjectsInit",
       [&] {
         findObjectsInit(s, nullptr, nullptr);
         return true;
       }},
      {"C_FindObjects", [&] { return findObject(s) == nullptr; }},
      {"C_FindObjectsFinal",
       [&] {
         findObjectsFinal(s);
         return true;
       }},
      {"C_CopyObject", [&] { return copyObject(o, nullptr, nullptr) == nullptr; }},
      {"C_DestroyObject",
       [&] {
         destroyObject(o);
         return true;
       }},
      {"C_GetObjectSize", [&] { return objectSize(o) == 0; }},
      {"C_GenerateKey", [&] { return generateKey(s, kDesKeyGen, nullptr, nullptr, nullptr) == nullptr; }},
      {"C_GenerateKeyPair",
       [&] { return generateKeyPair(s, kRsaKeyPairGen, nullptr, nullptr, nullptr, nullptr, nullptr) == nullptr; }},
      {"C_WrapKey", [&] { return wrapKey(s, kRsaPkcs, nullptr, key, otherKey, jbytesOfLength(8), 0) == 0; }},
      {"C_UnwrapKey",
       [&] { return unwrapKey(s, kRsaPkcs, nullptr, key, jbytes({1}), 0, 1, nullptr, nullptr) == nullptr; }},
      {"C_DeriveKey", [&] { return deriveKey(s, kDhDerive, jbigInteger("5"), key, nullptr, nullptr) == nullptr; }},
      {"C_SetAttributeValue",
       [&] {
         setAttributeValues(o, nullptr, nullptr);
         return true;
       }},
  };
  // Size, search result and output are given real values, so that a null or 0 below follows from
  // the failure and not from an empty mock.
  mock().objectSize = 12;
  mock().found = {5};
  mock().output = {1, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    mock().rv[c.function] = CKR_OPERATION_NOT_INITIALIZED;
    EXPECT_TRUE(c.call());
    EXPECT_RAISED_CODE(CKR_OPERATION_NOT_INITIALIZED);
    // The calls are not reset between rows. The count is still 1 because each function has just
    // one row, so a retry would show as 2.
    EXPECT_EQ(1u, mockCallCount(c.function));
    // Takes the failure away again, so that exactly one function fails in each round.
    mock().rv.erase(c.function);
  }
}

TEST_F(Objects, AHandleBeyond32BitsIsRefusedNeverTruncated) {
  struct Case {
    const char* name;
    std::function<jobject()> call;
  };
  jobject s = chain.session;
  const Case cases[] = {
      {"createObject", [&] { return createObject(s, nullptr, nullptr); }},
      {"findObject", [&] { return findObject(s); }},
      {"copy", [&] { return copyObject(chain.object, nullptr, nullptr); }},
      {"generateKey", [&] { return generateKey(s, kDesKeyGen, nullptr, nullptr, nullptr); }},
      {"unwrapKey", [&] { return unwrapKey(s, kRsaPkcs, nullptr, key, jbytes({1}), 0, 1, nullptr, nullptr); }},
      {"deriveKey", [&] { return deriveKey(s, kDhDerive, jbigInteger("5"), key, nullptr, nullptr); }},
      {"generateKeyPair (private)",
       [&] {
         // Read when the lambda runs, after newObject has been given its wide value below the
         // table. The public handle keeps its default, so only the private one is at fault.
         mock().newPrivateKey = mock().newObject;
         return generateKeyPair(s, kRsaKeyPairGen, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"generateKeyPair (public)",
       [&] {
         // The row before left a wide private handle behind. It goes back to 102 first, so that
         // the refusal can come only from the public handle.
         mock().newPrivateKey = 102;
         mock().newPublicKey = mock().newObject;
         return generateKeyPair(s, kRsaKeyPairGen, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
  };
  // The low 32 bits are 5, so a truncated handle would look like a valid one for another object.
  mock().newObject = static_cast<CK_OBJECT_HANDLE>(0x100000005ULL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().found = {mock().newObject};
    // Winds the mock's search back to its first hit, as the mock is not reset between the rows.
    mock().foundNext = 0;
    EXPECT_EQ(nullptr, c.call());
    Raised r = takeRaised();
    // No code is expected: the module answered OK, and it is the bridge that refuses the handle.
    EXPECT_TRUE(r.pkcs11 && !r.hasCode) << r.className;
    EXPECT_NE(std::string::npos, r.message.find("does not fit in 32 bits")) << r.message;
  }
}

TEST_F(Objects, FindObjectAsksForOneHandlePerCallAndEndsWithNull) {
  mock().found = {7, 0x80000001u};
  findObjectsInit(chain.session, nullptr, nullptr);
  EXPECT_NOTHING_RAISED();

  // One search is read step by step: each call takes the next handle, and the third finds none
  // left and returns null without an exception.
  jobject first = findObject(chain.session);
  jobject second = findObject(chain.session);
  jobject end = findObject(chain.session);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(7, intField(first, "objectID"));
  EXPECT_EQ(static_cast<jint>(0x80000001u), intField(second, "objectID"));  // bit for bit
  EXPECT_TRUE(env->IsSameObject(chain.session, sessionOf(second)));
  EXPECT_EQ(nullptr, end);

  ASSERT_EQ(3u, mockCallCount("C_FindObjects"));
  for (const MockCall& call : mock().calls["C_FindObjects"]) {
    EXPECT_EQ(std::vector<CK_ULONG>({2, 1}), call.ulongs);  // session 2, one handle asked for
  }
  findObjectsFinal(chain.session);
  EXPECT_NOTHING_RAISED();
  // The final call gets session 2 and nothing else.
  EXPECT_EQ(std::vector<CK_ULONG>({2}), mockLastCall("C_FindObjectsFinal").ulongs);
}

TEST_F(Objects, ACopyBelongsToTheSessionOfTheCopiedObject) {
  // Session 9 differs from the chain's session 2, so a copy attached to the wrong session would
  // show both in the Java field and in the recorded handle.
  jobject otherSession = newSession(chain.slot, 9);
  jobject original = newNativeObject(otherSession, 44);
  jobject copied = copyObject(original, jints({static_cast<jint>(CKA_LABEL)}), jobjects({jstr("copy")}));
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, copied);
  EXPECT_EQ(100, intField(copied, "objectID"));
  EXPECT_TRUE(env->IsSameObject(otherSession, sessionOf(copied)));

  const MockCall& call = mockLastCall("C_CopyObject");
  // Session, object to copy and number of attributes.
  EXPECT_EQ(std::vector<CK_ULONG>({9, 44, 1}), call.ulongs);
  ASSERT_EQ(1u, call.templates[0].count);
  EXPECT_EQ(text("copy"), call.templates[0].entries[0].value);
}

TEST_F(Objects, SizeAndDestroyNameTheObjectInItsSession) {
  // A size beyond the positive int range comes back negative, with its 32 bits unchanged.
  mock().objectSize = 0x80000000u;
  EXPECT_EQ(static_cast<jint>(0x80000000u), objectSize(chain.object));  // bit for bit
  EXPECT_NOTHING_RAISED();
  // The session handle comes from the object's own session field and the object handle from
  // objectID, as with destroy below.
  EXPECT_EQ(std::vector<CK_ULONG>({2, 3}), mockLastCall("C_GetObjectSize").ulongs);

  destroyObject(chain.object);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(std::vector<CK_ULONG>({2, 3}), mockLastCall("C_DestroyObject").ulongs);
  EXPECT_EQ(3, intField(chain.object, "objectID"));  // the host object keeps its handle
}

TEST_F(Objects, GenerateKeyPassesMechanismAndTemplateAndReturnsAKeyOfTheCallingSession) {
  jobject made = generateKey(chain.session, kDesKeyGen, nullptr, tokenTypes(), tokenValues());
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(100, intField(made, "objectID"));
  EXPECT_TRUE(env->IsSameObject(chain.session, sessionOf(made)));

  const MockCall& call = mockLastCall("C_GenerateKey");
  EXPECT_EQ(2u, call.ulongs[0]);
  EXPECT_EQ(static_cast<CK_MECHANISM_TYPE>(kDesKeyGen), call.mechanism.type);
  // A mechanism without a parameter must carry a null pointer, not a pointer to an empty buffer.
  EXPECT_TRUE(call.mechanism.paramNull);
  ASSERT_EQ(1u, call.templates[0].count);
  EXPECT_EQ(CKA_TOKEN, call.templates[0].entries[0].type);
  // A Java false is one byte 0, the size of a CK_BBOOL.
  EXPECT_EQ(Bytes({0}), call.templates[0].entries[0].value);
}

TEST_F(Objects, GenerateKeyWritesThePbeVectorBackOnlyAfterSuccess) {
  struct Case {
    const char* name;
    CK_RV rv;
    Bytes expected;
  };
  const Case cases[] = {
      {"success", CKR_OK, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"module failure", CKR_MECHANISM_INVALID, Bytes(8, 0)},
  };
  // The bytes the mock hands back through the mechanism parameter, which is how this mechanism
  // returns the vector it made.
  mock().paramOutput = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwritten in each round, which lets the test do without a reset that would also clear
    // paramOutput.
    mock().rv["C_GenerateKey"] = c.rv;
    // A new zeroed array for each round. If the success round's array were used again, its bytes
    // would still be there when the failure round expects eight zeros.
    jbyteArray iv = jbytesOfLength(8);
    jclass pbe = jclassOf("com/ostrel/pkcs11/PKCS11MechPar_PBE");
    // The first constructor argument is the array the vector is written back to. The test keeps
    // its own reference and reads it after the call.
    jobject parameter =
        env->NewObject(pbe, methodOf(pbe, "<init>", "([B[B[BI)V"), iv, jbytes(text("pw")), jbytes({9, 9}), 1000);
    jobject made = generateKey(chain.session, kPbeDes3, parameter, nullptr, nullptr);
    if (c.rv == CKR_OK) {
      EXPECT_NOTHING_RAISED();
      EXPECT_NE(nullptr, made);
    } else {
      EXPECT_RAISED_CODE(c.rv);
      EXPECT_EQ(nullptr, made);
    }
    EXPECT_EQ(c.expected, bytesOf(iv));
  }
}

TEST_F(Objects, GenerateKeyPairReturnsThePrivateKeyFirstAndThePublicKeySecond) {
  jobjectArray pair =
      generateKeyPair(chain.session, kRsaKeyPairGen, nullptr, jints({static_cast<jint>(kModulusBits)}),
                      jobjects({jboxInt(1024)}), tokenTypes(), tokenValues());
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, pair);
  ASSERT_EQ(2, env->GetArrayLength(pair));
  EXPECT_TRUE(env->IsInstanceOf(pair, jclassOf("[Lcom/ostrel/pkcs11/PKCS11Object;")));
  jobject privateKey = env->GetObjectArrayElement(pair, 0);
  jobject publicKey = env->GetObjectArrayElement(pair, 1);
  // The mock numbers the public key 101 and the private key 102. Public comes first in the module
  // call, so the bridge has to swap the two for Java.
  EXPECT_EQ(102, intField(privateKey, "objectID"));
  EXPECT_EQ(101, intField(publicKey, "objectID"));
  EXPECT_TRUE(env->IsSameObject(chain.session, sessionOf(privateKey)));
  EXPECT_TRUE(env->IsSameObject(chain.session, sessionOf(publicKey)));

  const MockCall& call = mockLastCall("C_GenerateKeyPair");
  // Session 2, one public attribute, one private attribute.
  EXPECT_EQ(std::vector<CK_ULONG>({2, 1, 1}), call.ulongs);
  EXPECT_EQ(kModulusBits, call.templates[0].entries[0].type);
  EXPECT_EQ(ulongBytes(1024), call.templates[0].entries[0].value);
  // Type 0x121 in the first template and CKA_TOKEN in the second show that the templates did not
  // change places.
  EXPECT_EQ(CKA_TOKEN, call.templates[1].entries[0].type);
}

TEST_F(Objects, AKeyHandleOfZeroEndsTheCallQuietlyAndANullKeyIsRefused) {
  struct Case {
    const char* name;
    std::function<void(jobject first, jobject second)> call;  // the key looked up first, then the second
    bool hasSecond;
  };
  jobject s = chain.session;
  const Case cases[] = {
      {"wrapKey (key, then wrappingKey)",
       [&](jobject k, jobject w) { EXPECT_EQ(0, wrapKey(s, kRsaPkcs, nullptr, w, k, jbytesOfLength(8), 0)); }, true},
      {"unwrapKey",
       [&](jobject k, jobject) {
         EXPECT_EQ(nullptr, unwrapKey(s, kRsaPkcs, nullptr, k, jbytes({1}), 0, 1, nullptr, nullptr));
       },
       false},
      {"deriveKey",
       [&](jobject k, jobject) {
         EXPECT_EQ(nullptr, deriveKey(s, kDhDerive, jbigInteger("5"), k, nullptr, nullptr));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A handle of 0 ends the call with the neutral result and no exception, and a null reference
    // raises "obj is null". In both cases the module is left alone.
    c.call(noKey, key);
    EXPECT_NOTHING_RAISED();
    c.call(nullptr, key);
    EXPECT_RAISED_MESSAGE("obj is null");
    if (c.hasSecond) {
      c.call(key, noKey);
      EXPECT_NOTHING_RAISED();
      c.call(key, nullptr);
      EXPECT_RAISED_MESSAGE("obj is null");
      c.call(noKey, nullptr);  // the second lookup is not made
      EXPECT_NOTHING_RAISED();
      // The first key is null and the second has handle 0. The null is met first, so it is raised
      // and the quiet ending of the second key does not come into play.
      c.call(nullptr, noKey);
      EXPECT_RAISED_MESSAGE("obj is null");
    }
    EXPECT_EQ(0u, moduleCalls());
  }
}

TEST_F(Objects, WrapKeyWritesIntoTheOutputWindowAndReturnsTheLength) {
  mock().output = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  // The fill value marks the bytes the call must not touch.
  jbyteArray out = jbytesOfLength(16, 0xEE);
  jint length = wrapKey(chain.session, kRsaPkcs, nullptr, key, otherKey, out, 4);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(5, length);
  Bytes expected(16, 0xEE);
  // Five bytes from offset 4 fill positions 4 to 8. Positions 0 to 3 and 9 to 15 must still hold
  // 0xEE.
  std::memcpy(expected.data() + 4, mock().output.data(), 5);
  EXPECT_EQ(expected, bytesOf(out));

  const MockCall& call = mockLastCall("C_WrapKey");
  EXPECT_EQ(std::vector<CK_ULONG>({2, 7, 8}), call.ulongs);  // session, wrapping key, key
  // The module is offered the rest of the array, not all of it: 16 - 4 = 12 bytes.
  EXPECT_EQ(12u, call.outRoom);
  EXPECT_EQ(static_cast<CK_MECHANISM_TYPE>(kRsaPkcs), call.mechanism.type);
}

TEST_F(Objects, WrapKeyOutputWindowCases) {
  struct Case {
    const char* name;
    jint arrayLength;  // -1: a null array
    jint outOff;
    CK_RV moduleRv;
    long long reportLength;
    CK_RV raised;         // 0: nothing
    // When set, it is checked instead of raised, because an exception made by the bridge itself
    // has no module code to compare.
    const char* message;  // raised by message instead
    bool moduleCalled;
    CK_ULONG room;
  };
  // Offset 8 in an array of 8 is a valid, empty window: the module is called with room 0 and its
  // own refusal is raised. Offset 9 gives the same code without any module call, so moduleCalled
  // is what tells the two apart. In the last row the room is 8 - 4 = 4 and the module claims 5.
  // That must be refused, as a caller trusting the length would read past what was written.
  const Case cases[] = {
      {"offset at the end: room 0", 8, 8, CKR_BUFFER_TOO_SMALL, -1, CKR_BUFFER_TOO_SMALL, nullptr, true, 0},
      {"null array", -1, 0, CKR_OK, -1, CKR_DATA_INVALID, nullptr, false, 0},
      {"negative offset", 8, -1, CKR_OK, -1, CKR_DATA_INVALID, nullptr, false, 0},
      {"offset beyond the end", 8, 9, CKR_OK, -1, CKR_BUFFER_TOO_SMALL, nullptr, false, 0},
      {"module claims more than the room", 8, 4, CKR_OK, 5, 0,
       "wrapKey(): module reported more output than the buffer holds", true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock_reset();
    mock().rv["C_WrapKey"] = c.moduleRv;
    mock().reportLength = c.reportLength;
    jobject out = c.arrayLength < 0 ? nullptr : jbytesOfLength(c.arrayLength);
    EXPECT_EQ(0, wrapKey(chain.session, kRsaPkcs, nullptr, key, otherKey, out, c.outOff));
    if (c.message != nullptr) {
      EXPECT_RAISED_MESSAGE(c.message);
    } else {
      EXPECT_RAISED_CODE(c.raised);
    }
    // An ASSERT, because mockLastCall() below needs a recorded call.
    ASSERT_EQ(c.moduleCalled ? 1u : 0u, mockCallCount("C_WrapKey"));
    if (c.moduleCalled) {
      EXPECT_EQ(c.room, mockLastCall("C_WrapKey").outRoom);
    }
  }
}

TEST_F(Objects, UnwrapKeyPassesTheWindowAndNeverChangesTheWrappedArray) {
  mock().scribbleInput = true;  // the module overwrites what it was given
  Bytes data = {1, 2, 3, 4, 5, 6};
  jbyteArray wrapped = jbytes(data);
  // Offset 1 and length 4 choose {2, 3, 4, 5} out of the six bytes.
  jobject made = unwrapKey(chain.session, kRsaPkcs, nullptr, key, wrapped, 1, 4, tokenTypes(), tokenValues());
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(100, intField(made, "objectID"));
  EXPECT_TRUE(env->IsSameObject(chain.session, sessionOf(made)));
  // Since the mock overwrites its input, the Java array stays intact only if the module works on a
  // copy that is not written back.
  EXPECT_EQ(data, bytesOf(wrapped));

  const MockCall& call = mockLastCall("C_UnwrapKey");
  // Session, unwrapping key, length of the window, number of attributes.
  EXPECT_EQ(std::vector<CK_ULONG>({2, 7, 4, 1}), call.ulongs);
  EXPECT_EQ(Bytes({2, 3, 4, 5}), call.inputs[0]);
  EXPECT_EQ(CKA_TOKEN, call.templates[0].entries[0].type);

  // A failing module leaves the array as it was too.
  mock().rv["C_UnwrapKey"] = CKR_WRAPPED_KEY_INVALID;
  EXPECT_EQ(nullptr, unwrapKey(chain.session, kRsaPkcs, nullptr, key, wrapped, 0, 6, nullptr, nullptr));
  EXPECT_RAISED_CODE(CKR_WRAPPED_KEY_INVALID);
  EXPECT_EQ(data, bytesOf(wrapped));

  // A window beyond the end is refused before the module.
  mock_reset();
  // 3 + 4 = 7 is beyond the six bytes, although the offset and the length would each fit alone.
  EXPECT_EQ(nullptr, unwrapKey(chain.session, kRsaPkcs, nullptr, key, wrapped, 3, 4, nullptr, nullptr));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(0u, mockCallCount("C_UnwrapKey"));
}

TEST_F(Objects, DeriveKeyPassesTheBaseKeyAndTheBigIntegerMagnitude) {
  jobject made = deriveKey(chain.session, kDhDerive, jbigInteger("255"), key, tokenTypes(), tokenValues());
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, made);
  EXPECT_TRUE(env->IsSameObject(chain.session, sessionOf(made)));
  const MockCall& call = mockLastCall("C_DeriveKey");
  EXPECT_EQ(std::vector<CK_ULONG>({2, 7, 1}), call.ulongs);
  // The parameter is the unsigned magnitude. BigInteger's own byte form of 255 is 00 FF with a
  // sign byte in front, and that byte must not reach the module.
  EXPECT_EQ(Bytes({0xFF}), call.mechanism.param);
}

}  // namespace
