/** The sign-in service: passwords, sign-up, sessions, reset mail, provider sign-in with PKCE, OAuth consent. */
import { createHash, randomUUID } from 'node:crypto';
import { errorAnswer, faultFor, json, refuse, type Answer, type Ctx } from './http';
import { hashPassword, token, type User } from './state';
import type { Tokens } from './jwt';

const CODE_LIFE_MS = 5 * 60_000;

function userJson(u: User, now: string) {
  return {
    id: u.id, aud: 'authenticated', role: 'authenticated', email: u.email, email_confirmed_at: u.createdAt,
    phone: '', app_metadata: { provider: u.provider, providers: [u.provider] }, user_metadata: {}, identities: [],
    created_at: u.createdAt, updated_at: now, is_anonymous: false,
  };
}

/** Only the program's loopback callback may receive codes. */
export function allowedRedirect(to: string | null): to is string {
  if (!to) return false;
  try {
    const u = new URL(to);
    return u.protocol === 'http:' && u.hostname === '127.0.0.1' && u.port !== '' && u.pathname === '/auth/callback' && !u.username && !u.password;
  } catch {
    return false;
  }
}

export function s256(verifier: string): string {
  return createHash('sha256').update(verifier).digest('base64url');
}

export class Auth {
  constructor(private readonly tokens: Tokens) {}

  private async session(ctx: Ctx, u: User, sessionId: string = randomUUID()): Promise<Answer> {
    const { token: access, expiresAt } = await this.tokens.access(u.id, u.email, sessionId);
    const refresh = token();
    ctx.state.refreshTokens.set(refresh, { userId: u.id, sessionId, used: false });
    return json(200, {
      access_token: access, token_type: 'bearer', expires_in: ctx.state.settings.tokenLifeS, expires_at: expiresAt,
      refresh_token: refresh, user: userJson(u, ctx.state.nowIso()),
    });
  }

  private issueCode(ctx: Ctx, u: User, challenge: string, method: string): string {
    const code = randomUUID();
    ctx.state.codes.set(code, { userId: u.id, challenge, method: method.toLowerCase(), expiresAt: ctx.state.now() + CODE_LIFE_MS });
    return code;
  }

  async route(ctx: Ctx, rest: string): Promise<Answer | null> {
    const m = ctx.method;
    if (m === 'POST' && rest === '/signup') return this.signup(ctx);
    if (m === 'POST' && rest === '/token') return this.token(ctx);
    if (rest === '/user' && (m === 'GET' || m === 'PUT')) return this.user(ctx);
    if (m === 'POST' && rest === '/recover') return this.recover(ctx);
    if (m === 'GET' && rest === '/verify') return this.verify(ctx);
    if (m === 'POST' && rest === '/logout') return this.logout(ctx);
    if (m === 'GET' && rest === '/authorize') return this.authorize(ctx);
    if (m === 'GET' && rest === '/provider') return this.provider(ctx);
    const auth = /^\/oauth\/authorizations\/([^/]+)(\/consent)?$/.exec(rest);
    if (auth && ((m === 'GET' && !auth[2]) || (m === 'POST' && auth[2]))) return this.consent(ctx, decodeURIComponent(auth[1]!), !!auth[2]);
    return null;
  }

  private async signup(ctx: Ctx): Promise<Answer> {
    ctx.op = 'auth.signup';
    await faultFor(ctx, 'auth');
    const { email, password } = ctx.json<{ email?: string; password?: string }>();
    if (!ctx.state.settings.signupOpen) return errorAnswer('auth', 422, 'signup_disabled', 'Signups not allowed for this instance');
    if (typeof email !== 'string' || !/^[^@\s]+@[^@\s]+$/.test(email)) return errorAnswer('auth', 400, 'validation_failed', 'Unable to validate email address: invalid format');
    if (typeof password !== 'string' || password.length < 6) {
      return json(422, { code: 422, error_code: 'weak_password', msg: 'Password should be at least 6 characters.', weak_password: { reasons: ['length'] } }, { 'x-supabase-api-version': '2024-01-01' });
    }
    if (ctx.state.userByEmail(email)) return errorAnswer('auth', 422, 'user_already_exists', 'User already registered');
    const u = ctx.state.addUser(email, password);
    if (ctx.state.settings.confirmMail) {
      ctx.state.mail.push({ to: u.email, kind: 'signup', link: `${ctx.serviceUrl}/auth/v1/verify?type=signup&token=${token()}`, at: ctx.state.nowIso() });
      return json(200, userJson(u, ctx.state.nowIso()));
    }
    return this.session(ctx, u);
  }

  private async token(ctx: Ctx): Promise<Answer> {
    const grant = ctx.query.get('grant_type');
    const body = ctx.json<Record<string, string>>();
    if (grant === 'password') {
      ctx.op = 'auth.password';
      await faultFor(ctx, 'auth');
      const u = ctx.state.userByEmail(body.email ?? '');
      if (!u || u.passwordHash !== hashPassword(ctx.state.salt, String(body.password ?? ''))) {
        return errorAnswer('auth', 400, 'invalid_credentials', 'Invalid login credentials');
      }
      return this.session(ctx, u);
    }
    if (grant === 'refresh_token') {
      ctx.op = 'auth.refresh';
      await faultFor(ctx, 'auth');
      const held = ctx.state.refreshTokens.get(String(body.refresh_token ?? ''));
      if (!held || held.used || ctx.state.endedSessions.has(held.sessionId)) {
        return errorAnswer('auth', 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      }
      held.used = true;
      const u = ctx.state.users.get(held.userId);
      if (!u) return errorAnswer('auth', 403, 'user_not_found', 'User from sub claim in JWT does not exist');
      return this.session(ctx, u, held.sessionId);
    }
    if (grant === 'pkce') {
      ctx.op = 'auth.pkce';
      await faultFor(ctx, 'auth');
      const code = ctx.state.codes.get(String(body.auth_code ?? ''));
      if (!code || code.expiresAt < ctx.state.now()) return errorAnswer('auth', 404, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
      const verifier = String(body.code_verifier ?? '');
      const ok = code.method === 's256' ? s256(verifier) === code.challenge : verifier === code.challenge;
      if (!ok) return errorAnswer('auth', 400, 'bad_code_verifier', 'code challenge does not match previously saved code verifier');
      ctx.state.codes.delete(String(body.auth_code));
      return this.session(ctx, ctx.state.users.get(code.userId)!);
    }
    return refuse('auth', 400, 'unsupported_grant_type', 'unsupported_grant_type');
  }

  private signedIn(ctx: Ctx): User {
    const u = ctx.userId ? ctx.state.users.get(ctx.userId) : undefined;
    if (!u) refuse('auth', 403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
    return u!;
  }

  private async user(ctx: Ctx): Promise<Answer> {
    ctx.op = ctx.method === 'GET' ? 'auth.user' : 'auth.update';
    await faultFor(ctx, 'auth');
    const u = this.signedIn(ctx);
    if (ctx.method === 'PUT') {
      const { password } = ctx.json<{ password?: string }>();
      if (typeof password === 'string') {
        if (password.length < 6) return errorAnswer('auth', 422, 'weak_password', 'Password should be at least 6 characters.');
        if (u.passwordHash === hashPassword(ctx.state.salt, password)) return errorAnswer('auth', 422, 'same_password', 'New password should be different from the old password.');
        u.passwordHash = hashPassword(ctx.state.salt, password);
      }
    }
    return json(200, userJson(u, ctx.state.nowIso()));
  }

  private async recover(ctx: Ctx): Promise<Answer> {
    ctx.op = 'auth.recover';
    await faultFor(ctx, 'auth');
    const body = ctx.json<{ email?: string; code_challenge?: string; code_challenge_method?: string }>();
    const redirect = ctx.query.get('redirect_to');
    if (redirect !== null && !allowedRedirect(redirect)) return errorAnswer('auth', 400, 'validation_failed', 'redirect_to is not allowed');
    const u = ctx.state.userByEmail(body.email ?? '');
    if (u) {
      const code = this.issueCode(ctx, u, body.code_challenge ?? '', body.code_challenge_method ?? 'plain');
      const q = new URLSearchParams({ type: 'recovery', token: code, ...(redirect ? { redirect_to: redirect } : {}) });
      ctx.state.mail.push({ to: u.email, kind: 'recovery', link: `${ctx.serviceUrl}/auth/v1/verify?${q}`, at: ctx.state.nowIso() });
    }
    return json(200, {});
  }

  private async verify(ctx: Ctx): Promise<Answer> {
    ctx.op = 'auth.verify';
    const code = ctx.query.get('token') ?? '';
    const redirect = ctx.query.get('redirect_to');
    if (!allowedRedirect(redirect)) return errorAnswer('auth', 400, 'validation_failed', 'redirect_to is not allowed');
    const to = new URL(redirect);
    if (ctx.state.codes.has(code)) to.searchParams.set('code', code);
    else {
      to.searchParams.set('error', 'access_denied');
      to.searchParams.set('error_description', 'Email link is invalid or has expired');
    }
    return { status: 302, headers: { location: to.toString() } };
  }

  private async logout(ctx: Ctx): Promise<Answer> {
    ctx.op = 'auth.logout';
    await faultFor(ctx, 'auth');
    const bearer = String(ctx.headers.authorization ?? '').replace(/^Bearer /, '');
    const who = await this.tokens.verify(bearer);
    if (!who) return errorAnswer('auth', 403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
    const scope = ctx.query.get('scope') ?? 'global';
    for (const [, r] of ctx.state.refreshTokens) {
      if (r.userId === who.userId && (scope === 'global' || r.sessionId === who.sessionId)) ctx.state.endedSessions.add(r.sessionId);
    }
    ctx.state.endedSessions.add(who.sessionId);
    return { status: 204 };
  }

  private async authorize(ctx: Ctx): Promise<Answer> {
    ctx.op = 'auth.authorize';
    await faultFor(ctx, 'auth');
    const redirect = ctx.query.get('redirect_to');
    const provider = ctx.query.get('provider') ?? '';
    if (!['google', 'github', 'apple'].includes(provider)) return errorAnswer('auth', 400, 'validation_failed', 'Unsupported provider: provider is not enabled');
    if (!allowedRedirect(redirect)) return errorAnswer('auth', 400, 'validation_failed', 'redirect_to is not allowed');
    const flow = new URLSearchParams({
      redirect_to: redirect, challenge: ctx.query.get('code_challenge') ?? '', method: ctx.query.get('code_challenge_method') ?? 'plain', provider,
    });
    return { status: 302, headers: { location: `${ctx.serviceUrl}/auth/v1/provider?${flow}` } };
  }

  /** The simulated sign-in provider: it asks nobody and answers as the settings say. */
  private async provider(ctx: Ctx): Promise<Answer> {
    ctx.op = 'auth.provider';
    const redirect = ctx.query.get('redirect_to');
    if (!allowedRedirect(redirect)) return errorAnswer('auth', 400, 'validation_failed', 'redirect_to is not allowed');
    const to = new URL(redirect);
    if (!ctx.state.settings.providerAllows) {
      to.searchParams.set('error', 'access_denied');
      to.searchParams.set('error_description', 'The user denied access');
    } else {
      const u = ctx.state.addUser(ctx.state.settings.providerEmail, token(), ctx.query.get('provider') ?? 'google');
      to.searchParams.set('code', this.issueCode(ctx, u, ctx.query.get('challenge') ?? '', ctx.query.get('method') ?? 'plain'));
    }
    return { status: 302, headers: { location: to.toString() } };
  }

  private async consent(ctx: Ctx, id: string, deciding: boolean): Promise<Answer> {
    ctx.op = deciding ? 'auth.consent' : 'auth.authorization';
    await faultFor(ctx, 'auth');
    const u = this.signedIn(ctx);
    const a = ctx.state.authorizations.get(id);
    if (!a || (a.userId && a.userId !== u.id)) return errorAnswer('auth', 404, 'oauth_authorization_not_found', 'authorization not found');
    const redirectWith = (params: Record<string, string>) => {
      const to = new URL(a.redirectUri);
      for (const [k, v] of Object.entries(params)) to.searchParams.set(k, v);
      return to.toString();
    };
    const decided = () => json(200, { redirect_url: a.decision === 'approve' ? redirectWith({ code: `oauth-${a.id}` }) : redirectWith({ error: 'access_denied' }) });
    if (!deciding) {
      if (a.decision) return decided();
      a.userId = u.id;
      return json(200, {
        authorization_id: a.id, redirect_uri: a.redirectUri, scope: a.scope, user: { id: u.id, email: u.email },
        client: { client_id: a.clientId, client_name: a.clientName, client_uri: '', logo_uri: '' },
      });
    }
    const { action } = ctx.json<{ action?: string }>();
    if (action !== 'approve' && action !== 'deny') return errorAnswer('auth', 400, 'validation_failed', 'action must be approve or deny');
    if (!a.decision) a.decision = action;
    return decided();
  }
}
