/** Access tokens: HS256 JWTs signed with a key made at start. */
import { SignJWT, jwtVerify } from 'jose';
import { randomBytes, randomUUID } from 'node:crypto';
import type { StandinState } from './state';

export class Tokens {
  private readonly key = new Uint8Array(randomBytes(32));
  constructor(private readonly state: StandinState) {}

  async access(userId: string, email: string, sessionId: string): Promise<{ token: string; expiresAt: number }> {
    const iat = Math.floor(this.state.now() / 1000);
    const exp = iat + this.state.settings.tokenLifeS;
    const token = await new SignJWT({ email, role: 'authenticated', session_id: sessionId, aal: 'aal1' })
      .setProtectedHeader({ alg: 'HS256', typ: 'JWT' })
      .setSubject(userId)
      .setJti(randomUUID())
      .setAudience('authenticated')
      .setIssuedAt(iat)
      .setExpirationTime(exp)
      .sign(this.key);
    return { token, expiresAt: exp };
  }

  /** The user and session of a valid, unexpired token of a live session; null otherwise. */
  async verify(token: string): Promise<{ userId: string; sessionId: string } | null> {
    try {
      const { payload } = await jwtVerify(token, this.key, { audience: 'authenticated', currentDate: new Date(this.state.now()) });
      const sessionId = String(payload.session_id ?? '');
      if (!payload.sub || this.state.endedSessions.has(sessionId) || !this.state.users.has(payload.sub)) return null;
      return { userId: payload.sub, sessionId };
    } catch {
      return null;
    }
  }
}
