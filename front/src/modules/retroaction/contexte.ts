// The platform a feedback report names: "android" only on a mobile device
// (a narrow desktop window is still its desktop), else by the user agent.
export function plateformeDe(appareilMobile: boolean, agent: string): string {
  if (appareilMobile) return 'android';
  if (agent.includes('Windows')) return 'windows';
  if (agent.includes('Mac')) return 'macos';
  return 'linux';
}
