// The credential store (libsecret) lives in this folder.
namespace foliens::plateforme::secrets {
}
